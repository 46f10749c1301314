/*
 * Small drawing helpers for the round widgets. Each one sets its own pen and brush, except Label,
 * which uses the font and pen the caller set.
 */
#include "console/widgets/RoundPainting.h"

#include <QFont>
#include <QPainter>
#include <QPen>

namespace RoundPainting {

QRectF Circle(double radius, QPointF centre) {
    return QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
}

void StrokeCircle(QPainter& painter, const QRectF& circle, const QColor& color, double width,
                  const QBrush& fill) {
    painter.setPen(QPen(color, width));
    painter.setBrush(fill);
    painter.drawEllipse(circle);
}

void Band(QPainter& painter, const QRectF& circle, const QColor& color, double width) {
    // Flat caps make a partial band end square at its angles instead of running half the width
    // past them.
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
}

void Band(QPainter& painter, const QRectF& circle, const QColor& color, double width,
          int startSixteenths, int spanSixteenths) {
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree: 90 * 16 is 12 o'clock, and a negative span runs
    // clockwise.
    painter.drawArc(circle, startSixteenths, spanSixteenths);
}

void Dot(QPainter& painter, QPointF centre, double radius, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(centre, radius, radius);
}

void Text(QPainter& painter, const QRectF& box, int flags, const QFont& font, const QColor& color,
          const QString& text) {
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, flags, text);
}

void Label(QPainter& painter, QPointF at, QSizeF size, const QString& text) {
    // The box is centred on `at`: a 30 x 16 label at (0, -105) spans x -15..15 and y -113..-97.
    painter.drawText(
        QRectF(at.x() - size.width() / 2, at.y() - size.height() / 2, size.width(), size.height()),
        Qt::AlignCenter, text);
}

} // namespace RoundPainting
