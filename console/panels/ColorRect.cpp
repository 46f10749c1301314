/*
 * Paints its whole area in one stored colour, repaints only when a different colour is set, and
 * turns every double click on it into the doubleClicked signal.
 */
#include "console/panels/ColorRect.h"

#include <QMouseEvent>
#include <QPainter>

ColorRect::ColorRect(const QString& name, QColor fill, QWidget* parent)
    : QWidget(parent)
    , m_fill(fill) {
    setObjectName(name);
}

void ColorRect::setFillColor(const QColor& color) {
    if (color == m_fill)
        return;
    m_fill = color;
    update();
}

void ColorRect::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_fill);
}

void ColorRect::mouseDoubleClickEvent(QMouseEvent* event) {
    Q_EMIT doubleClicked();
    event->accept();
}
