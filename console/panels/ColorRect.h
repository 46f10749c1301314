#pragma once

#include <QColor>
#include <QWidget>

// A filled rectangle with an optional border: the layout's tiles, spacers and strips. Its colours
// can be read back, and it reports a double click.
class ColorRect final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColorRect)

public:
    explicit ColorRect(const QString& name, QColor fill, QWidget* parent = nullptr);

    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor& color);
    QColor borderColor() const { return m_border; }
    int borderWidth() const { return m_borderWidth; }
    void setBorder(const QColor& color, int width);

Q_SIGNALS:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QColor m_fill;
    QColor m_border;
    int m_borderWidth = 0;
};
