#include "console/dialogs/CaptionBand.h"

#include <QPainter>

CaptionBand::CaptionBand(QWidget* parent)
    : QWidget(parent) {}

void CaptionBand::setFillColor(const QColor& colour) {
    m_fill = colour;
    update();
}

void CaptionBand::setBorderColor(const QColor& colour) {
    m_border = colour;
    update();
}

void CaptionBand::setBorderWidth(int width) {
    m_borderWidth = width;
    update();
}

void CaptionBand::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_fill);
    if (m_borderWidth <= 0 || m_border.alpha() == 0)
        return;
    // The pen is centred on its path: inset by half its width so the whole border lies inside.
    const qreal half = m_borderWidth / 2.0;
    painter.setPen(QPen(m_border, m_borderWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
}
