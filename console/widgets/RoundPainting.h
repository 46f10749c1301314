#pragma once

#include <QBrush>
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QFont;
class QPainter;

// The strokes the round widgets (dial, progress ring) are drawn with, in their logical space.
// Each sets the pen and brush it needs, so a caller never depends on what was drawn before.
namespace RoundPainting {

// The square a circle of `radius` around `centre` is inscribed in.
QRectF Circle(double radius, QPointF centre = QPointF());

// A circle's outline `width` wide, filled with `fill`: a border or a rim.
void StrokeCircle(QPainter& painter, const QRectF& circle, const QColor& color, double width,
                  const QBrush& fill = Qt::NoBrush);

// A band of `width` along a circle with flat ends, all the way round (a track) or from
// `startSixteenths` over `spanSixteenths` (Qt's sixteenths of a degree, counter-clockwise from
// 3 o'clock): a scale's section, a progress arc.
void Band(QPainter& painter, const QRectF& circle, const QColor& color, double width);
void Band(QPainter& painter, const QRectF& circle, const QColor& color, double width,
          int startSixteenths, int spanSixteenths);

// A filled disc with no outline: a needle's hub, a value marker.
void Dot(QPainter& painter, QPointF centre, double radius, const QColor& color);

// `text` in `box` with `flags`, in `font` and `color`.
void Text(QPainter& painter, const QRectF& box, int flags, const QFont& font, const QColor& color,
          const QString& text);

// A scale label centred on `at` in a box of `size`, in the painter's font and pen.
void Label(QPainter& painter, QPointF at, QSizeF size, const QString& text);

} // namespace RoundPainting
