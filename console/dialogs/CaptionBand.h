#pragma once

#include <QColor>
#include <QWidget>

// The message dialog's caption band: a filled rectangle with a thick border whose colour tells
// the kind of message. Painted here rather than styled, so the colours can be read back.
class CaptionBand final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CaptionBand)

public:
    explicit CaptionBand(QWidget* parent = nullptr);

    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor& colour);
    QColor borderColor() const { return m_border; }
    void setBorderColor(const QColor& colour);
    int borderWidth() const { return m_borderWidth; }
    void setBorderWidth(int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill = Qt::white;
    QColor m_border = Qt::transparent;
    int m_borderWidth = 1;
};
