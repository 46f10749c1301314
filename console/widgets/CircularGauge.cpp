#include "console/widgets/CircularGauge.h"

#include "console/widgets/AnimatedValue.h"
#include "console/widgets/FrameUpdate.h"
#include "console/widgets/ValueText.h"
#include "console/widgets/WidgetFonts.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Logical space: 400 x 400 around the dial's centre. The scale runs clockwise over 270 degrees
// from the lower left to the lower right, leaving the bottom for the readout and the caption.
constexpr double kSide = 400.0;
constexpr double kStartAngle = 225.0; // degrees, counter-clockwise from 3 o'clock
constexpr double kSweep = 270.0;
constexpr double kBorderRadius = 195.0;
constexpr double kRimRadius = 188.0;
constexpr double kArcRadius = 180.0;
constexpr int kArcMaxWidth = 16; // wider would cover the scale
constexpr double kSectionRadius = 172.0;
constexpr double kSectionWidth = 8.0;
constexpr double kDivisionOuter = 176.0;
constexpr double kDivisionLength = 16.0;
constexpr double kSubdivisionLength = 8.0;
constexpr double kLabelRadius = 146.0;
constexpr int kAnimationMs = 200;

QRectF Circle(double radius) {
    return QRectF(-radius, -radius, 2 * radius, 2 * radius);
}

// Where a value sits on the scale, in degrees counter-clockwise from 3 o'clock; a value off the
// scale (or not a number) sits at the nearest end.
double AngleFor(double value, double maximum) {
    const double onScale = std::isfinite(value) ? std::clamp(value, 0.0, maximum) : 0.0;
    return kStartAngle - kSweep * onScale / maximum;
}

QPointF OnDial(double angleDegrees, double radius) {
    const double radians = angleDegrees * std::numbers::pi / 180.0;
    return QPointF(radius * std::cos(radians), -radius * std::sin(radians));
}

// Draws a needle pointing along +x: `left` fills the half above the axis, `right` the half below.
void DrawNeedle(QPainter& painter, double angle, double length, double halfWidth, double tail,
                const QBrush& left, const QBrush& right) {
    painter.save();
    painter.rotate(-angle);
    QPainterPath upper;
    upper.moveTo(-tail, 0);
    upper.lineTo(0, -halfWidth);
    upper.lineTo(length, 0);
    upper.closeSubpath();
    QPainterPath lower;
    lower.moveTo(-tail, 0);
    lower.lineTo(0, halfWidth);
    lower.lineTo(length, 0);
    lower.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.fillPath(upper, left);
    painter.fillPath(lower, right);
    painter.restore();
}

} // namespace

CircularGauge::CircularGauge(QWidget* parent)
    : QWidget(parent)
    , m_frame(new FrameUpdate(this, kDataFrameMs))
    , m_needle(new AnimatedValue(kAnimationMs, this))
    , m_sections{{0.0, 180.0, QColor(0xFF46495E)}, {180.0, 200.0, QColor(0xFFC03535)}}
    , m_scaleLabelFont(SegoeFont(10))
    , m_captionFont(SegoeFont(16))
    , m_readoutFont(SegoeFont(20)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A glide repaints at its own frame rate; a value that jumps waits for the next data frame.
    connect(m_needle, &AnimatedValue::displayedChanged, this, [this] {
        if (m_needle->isMoving())
            update();
        else
            m_frame->request();
    });
}

void CircularGauge::setValue(double value) {
    // The device resends its temperature with every status message, mostly unchanged.
    if (value == m_value && std::signbit(value) == std::signbit(m_value))
        return;
    m_value = value;
    const double onScale = std::isfinite(value) ? std::clamp(value, minimum(), maximum()) : 0.0;
    // A needle step under a pixel and a half is not worth a glide.
    const double pixelsPerDegree =
        kSweep * std::numbers::pi / 180.0 / maximum() * 150.0 * std::min(width(), height()) / kSide;
    m_needle->setSmallestVisibleStep(pixelsPerDegree > 0 ? 1.5 / pixelsPerDegree : 0.0);
    m_needle->setTarget(onScale, isVisible());
    QString readout = FormatReadout(value);
    if (readout != m_readout) { // only the readout's box: the face and needles stay as they are
        m_readout = std::move(readout);
        m_frame->request(logicalTransform().mapRect(QRectF(-56, 46, 112, 32)).toAlignedRect());
    }
}

double CircularGauge::displayedValue() const {
    return m_needle->displayed();
}

int CircularGauge::animationDuration() const {
    return m_needle->duration();
}

void CircularGauge::setAnimationDuration(int milliseconds) {
    m_needle->setDuration(milliseconds);
}

void CircularGauge::setSetPoint(double value) {
    // Not-a-number compares unequal to itself: two of them in a row are still a repeat.
    if (value == m_setPoint || (std::isnan(value) && std::isnan(m_setPoint)))
        return;
    m_setPoint = value;
    m_frame->request();
}

void CircularGauge::setSetPointColor(const QColor& color) {
    setDynamicColor(m_setPointColor, color);
}

void CircularGauge::setSetPointShineColor(const QColor& color) {
    setDynamicColor(m_setPointShineColor, color);
}

void CircularGauge::setSetPointSecondShineColor(const QColor& color) {
    setDynamicColor(m_setPointSecondShineColor, color);
}

void CircularGauge::setCaption(const QString& caption) {
    if (caption == m_caption)
        return;
    m_caption = caption;
    m_frame->request();
}

void CircularGauge::setCaptionColor(const QColor& color) {
    setDynamicColor(m_captionColor, color);
}

void CircularGauge::setArcWidth(int width) {
    width = std::max(0, width);
    if (width == m_arcWidth)
        return;
    m_arcWidth = width;
    m_face.invalidate();
    m_frame->request();
}

void CircularGauge::setBorderColor(const QColor& color) {
    setFaceColor(m_borderColor, color);
}

void CircularGauge::setDivisionColor(const QColor& color) {
    setFaceColor(m_divisionColor, color);
}

void CircularGauge::setSubdivisionColor(const QColor& color) {
    setFaceColor(m_subdivisionColor, color);
}

void CircularGauge::setScaleLabelColor(const QColor& color) {
    setFaceColor(m_scaleLabelColor, color);
}

void CircularGauge::setReadoutTextColor(const QColor& color) {
    setDynamicColor(m_readoutTextColor, color);
}

void CircularGauge::setNeedleInnerColor(const QColor& color) {
    setDynamicColor(m_needleInnerColor, color);
}

QSize CircularGauge::sizeHint() const {
    return QSize(400, 400);
}

QSize CircularGauge::minimumSizeHint() const {
    return QSize(120, 120);
}

void CircularGauge::setFaceColor(QColor& member, const QColor& color) {
    if (color == member)
        return;
    member = color;
    m_face.invalidate();
    m_frame->request();
}

void CircularGauge::setDynamicColor(QColor& member, const QColor& color) {
    if (color == member)
        return;
    member = color;
    m_frame->request();
}

QTransform CircularGauge::logicalTransform() const {
    const double side = std::min(width(), height());
    QTransform transform;
    transform.translate(width() / 2.0, height() / 2.0);
    transform.scale(side / kSide, side / kSide);
    return transform;
}

void CircularGauge::drawFace(QPainter& painter) const {
    painter.fillRect(rect(), m_backgroundColor);
    painter.setTransform(logicalTransform());
    const double top = maximum();

    painter.setBrush(m_backgroundColor);
    painter.setPen(QPen(m_borderColor, borderWidth()));
    painter.drawEllipse(Circle(kBorderRadius));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(m_rimColor, rimWidth()));
    painter.drawEllipse(Circle(kRimRadius));

    for (const GaugeSection& section : m_sections) {
        const double from = AngleFor(section.start, top);
        const double to = AngleFor(section.end, top);
        painter.setPen(QPen(section.color, kSectionWidth, Qt::SolidLine, Qt::FlatCap));
        painter.drawArc(Circle(kSectionRadius), qRound(from * 16), qRound((to - from) * 16));
    }
    if (m_arcWidth > 0) {
        painter.setPen(
            QPen(m_divisionColor, std::min(m_arcWidth, kArcMaxWidth), Qt::SolidLine, Qt::FlatCap));
        painter.drawArc(Circle(kArcRadius), qRound(kStartAngle * 16), qRound(-kSweep * 16));
    }

    QPainterPath divisionLines;
    QPainterPath subdivisionLines;
    const int steps = divisions() * subdivisions();
    for (int step = 0; step <= steps; ++step) {
        const double angle = AngleFor(top * step / steps, top);
        const bool division = step % subdivisions() == 0;
        QPainterPath& path = division ? divisionLines : subdivisionLines;
        path.moveTo(OnDial(angle, kDivisionOuter));
        path.lineTo(
            OnDial(angle, kDivisionOuter - (division ? kDivisionLength : kSubdivisionLength)));
    }
    painter.strokePath(divisionLines, QPen(m_divisionColor, divisionWidth()));
    painter.strokePath(subdivisionLines, QPen(m_subdivisionColor, divisionWidth()));

    painter.setFont(m_scaleLabelFont);
    painter.setPen(m_scaleLabelColor);
    for (int division = 0; division <= divisions(); ++division) {
        const double labelValue = top * division / divisions();
        const QPointF at = OnDial(AngleFor(labelValue, top), kLabelRadius);
        painter.drawText(QRectF(at.x() - 16, at.y() - 8, 32, 16), Qt::AlignCenter,
                         QString::number(qRound(labelValue)));
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(m_readoutBackgroundColor);
    painter.drawRoundedRect(QRectF(-56, 46, 112, 32), 4, 4);
}

void CircularGauge::drawNeedles(QPainter& painter) const {
    const double top = maximum();
    QLinearGradient shine(0, 0, 0, 3);
    shine.setColorAt(0, m_setPointShineColor);
    shine.setColorAt(1, m_setPointSecondShineColor);
    DrawNeedle(painter, AngleFor(m_setPoint, top), kDivisionOuter, 3, 0, m_setPointColor, shine);
    DrawNeedle(painter, AngleFor(m_needle->displayed(), top), 150, 6, 22, m_needleColor,
               needleShineColor());

    painter.setPen(Qt::NoPen);
    painter.setBrush(needleOuterCentreColor());
    painter.drawEllipse(QPointF(0, 0), 15, 15);
    painter.setBrush(m_needleInnerColor);
    painter.drawEllipse(QPointF(0, 0), 9, 9);
}

void CircularGauge::paintEvent(QPaintEvent*) {
    ++m_paintCount;
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_face.face(*this, [this](QPainter& p) { drawFace(p); }));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setTransform(logicalTransform());

    drawNeedles(painter);

    painter.setFont(m_readoutFont);
    painter.setPen(m_readoutTextColor);
    painter.drawText(QRectF(-56, 46, 112, 32), Qt::AlignCenter, readoutText());

    QString caption = m_caption;
    caption.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    painter.setFont(m_captionFont);
    painter.setPen(m_captionColor);
    painter.drawText(QRectF(-92, 84, 184, 60), Qt::AlignHCenter | Qt::AlignTop, caption);
}

void CircularGauge::hideEvent(QHideEvent* event) {
    m_needle->finish();
    QWidget::hideEvent(event);
}
