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

void ColorRect::setBorder(const QColor& color, int width) {
    m_border = color;
    m_borderWidth = width;
    update();
}

void ColorRect::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_fill);
    if (m_borderWidth > 0) {
        QPen pen(m_border, m_borderWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        const double inset = m_borderWidth / 2.0;
        painter.drawRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
    }
}

void ColorRect::mouseDoubleClickEvent(QMouseEvent* event) {
    Q_EMIT doubleClicked();
    event->accept();
}
