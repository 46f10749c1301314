#pragma once

#include <QColor>
#include <QWidget>

// A filled rectangle: the layout's tiles, spacers and strips. Its colour can be read back, and it
// reports a double click.
class ColorRect final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColorRect)

public:
    explicit ColorRect(const QString& name, QColor fill, QWidget* parent = nullptr);

    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor& color);

Q_SIGNALS:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QColor m_fill;
};
