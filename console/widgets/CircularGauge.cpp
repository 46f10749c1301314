/*
 * Draws a gauge whose scale runs over 270 degrees, in a logical space centred on the dial.
 * drawFace paints the static parts: the border, the rim, the coloured sections, the arc, the
 * ticks, the labels and the readout background. drawDynamic paints the needles, the readout text
 * and the caption on top of them. Each setter goes through setFaceSetting when only drawFace reads
 * its value, and through setDynamicSetting when drawNeedles or drawDynamic reads it. The scale
 * maximum comes from the configuration passed to RoundWidget.
 */
#include "console/widgets/CircularGauge.h"

#include "console/widgets/RoundPainting.h"
#include "console/widgets/ValueText.h"
#include "console/widgets/WidgetFonts.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

using RoundPainting::Circle;

namespace {

// Logical space: around the dial's centre. The scale runs clockwise over 270 degrees from the
// lower left to the lower right, leaving the bottom for the readout and the caption.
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
constexpr double kNeedleLength = 150.0;
constexpr QRectF kReadoutBox(-56, 46, 112, 32);
constexpr QRectF kCaptionBox(-92, 84, 184, 60);

// The y coordinate is negated because screen y grows downward. So 0° gives (r, 0) to the right of
// the centre and 90° gives (0, -r) above it.
QPointF OnDial(double angleDegrees, double radius) {
    const double radians = angleDegrees * std::numbers::pi / 180.0;
    return QPointF(radius * std::cos(radians), -radius * std::sin(radians));
}

// Draws a needle pointing along +x: `left` fills the half above the axis, `right` the half below.
void DrawNeedle(QPainter& painter, double angle, double length, double halfWidth, double tail,
                const QBrush& left, const QBrush& right) {
    // The painter rotates by -angle because dial angles run counter-clockwise while a positive
    // painter rotation turns clockwise on screen. Each half is a triangle running from the tail
    // behind the centre, through its widest point at the origin, to the tip at length.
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
    // The needle glides for 200 ms; a new readout repaints only its box.
    : RoundWidget({.maximum = 200.0,
                   .sweepDegrees = kSweep,
                   .glideRadius = kNeedleLength,
                   .glideMs = 200,
                   .formatValue = FormatReadout,
                   .valueTextBox = kReadoutBox},
                  QString(), parent)
    , m_sections{{0.0, 180.0, QColor(0xFF46495E)}, {180.0, 200.0, QColor(0xFFC03535)}}
    , m_scaleLabelFont(SegoeFont(10))
    , m_readoutFont(SegoeFont(20)) {}

void CircularGauge::setSetPoint(double value) {
    setDynamicSetting(m_setPoint, value);
}

void CircularGauge::setSetPointColor(const QColor& color) {
    setDynamicSetting(m_setPointColor, color);
}

void CircularGauge::setSetPointShineColor(const QColor& color) {
    setDynamicSetting(m_setPointShineColor, color);
}

void CircularGauge::setSetPointSecondShineColor(const QColor& color) {
    setDynamicSetting(m_setPointSecondShineColor, color);
}

void CircularGauge::setArcWidth(int width) {
    // A negative width clamps to 0, and a width of 0 skips the arc in drawFace.
    setFaceSetting(m_arcWidth, std::max(0, width));
}

void CircularGauge::setBorderColor(const QColor& color) {
    setFaceSetting(m_borderColor, color);
}

void CircularGauge::setDivisionColor(const QColor& color) {
    setFaceSetting(m_divisionColor, color);
}

void CircularGauge::setSubdivisionColor(const QColor& color) {
    setFaceSetting(m_subdivisionColor, color);
}

void CircularGauge::setScaleLabelColor(const QColor& color) {
    setFaceSetting(m_scaleLabelColor, color);
}

void CircularGauge::setReadoutTextColor(const QColor& color) {
    setDynamicSetting(m_readoutTextColor, color);
}

void CircularGauge::setNeedleInnerColor(const QColor& color) {
    setDynamicSetting(m_needleInnerColor, color);
}

QSize CircularGauge::minimumSizeHint() const {
    return QSize(120, 120);
}

double CircularGauge::angleFor(double value) const {
    // Maps a value to a dial angle. With maximum 200, and for values that onScale passes
    // unchanged, 0 gives 225° (lower left), 100 gives 90° (straight up) and 200 gives -45° (lower
    // right).
    return kStartAngle - kSweep * onScale(value) / maximum();
}

void CircularGauge::drawFace(QPainter& painter) const {
    RoundPainting::StrokeCircle(painter, Circle(kBorderRadius), m_borderColor, borderWidth(),
                                backgroundColor());
    RoundPainting::StrokeCircle(painter, Circle(kRimRadius), m_rimColor, rimWidth());

    for (const GaugeSection& section : m_sections) {
        const double from = angleFor(section.start);
        const double to = angleFor(section.end);
        // Angles are in sixteenths of a degree and a negative span runs clockwise. For the 0–180
        // section, from is 225, to is -18, and the span is -243° = -3888.
        RoundPainting::Band(painter, Circle(kSectionRadius), section.color, kSectionWidth,
                            qRound(from * 16), qRound((to - from) * 16));
    }
    // The arc spans the whole scale and is capped at 16 px so that it never covers the section
    // band and the ticks inside it.
    if (m_arcWidth > 0)
        RoundPainting::Band(painter, Circle(kArcRadius), m_divisionColor,
                            std::min(m_arcWidth, kArcMaxWidth), qRound(kStartAngle * 16),
                            qRound(-kSweep * 16));

    const double top = maximum();
    QPainterPath divisionLines;
    QPainterPath subdivisionLines;
    // For example, with 10 divisions and 5 subdivisions there are 50 steps and 51 ticks, and every
    // fifth tick is a long division tick.
    const int steps = divisions() * subdivisions();
    for (int step = 0; step <= steps; ++step) {
        const double angle = angleFor(top * step / steps);
        const bool division = step % subdivisions() == 0;
        QPainterPath& path = division ? divisionLines : subdivisionLines;
        path.moveTo(OnDial(angle, kDivisionOuter));
        path.lineTo(
            OnDial(angle, kDivisionOuter - (division ? kDivisionLength : kSubdivisionLength)));
    }
    // All the ticks of each kind are gathered into one path, so each kind is stroked in a single
    // call.
    painter.strokePath(divisionLines, QPen(m_divisionColor, divisionWidth()));
    painter.strokePath(subdivisionLines, QPen(m_subdivisionColor, divisionWidth()));

    painter.setFont(m_scaleLabelFont);
    painter.setPen(m_scaleLabelColor);
    for (int division = 0; division <= divisions(); ++division) {
        // The labels sit at each division value, rounded; with maximum 200 and 10 divisions they
        // read 0, 20, …, 200.
        const double labelValue = top * division / divisions();
        RoundPainting::Label(painter, OnDial(angleFor(labelValue), kLabelRadius), QSizeF(32, 16),
                             QString::number(qRound(labelValue)));
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(m_readoutBackgroundColor);
    // Only the readout's background belongs to the face; its text is painted in the dynamic pass
    // over it.
    painter.drawRoundedRect(kReadoutBox, 4, 4);
}

void CircularGauge::drawNeedles(QPainter& painter) const {
    // The gradient runs across the 3-px lower half of the set-point needle.
    QLinearGradient shine(0, 0, 0, 3);
    shine.setColorAt(0, m_setPointShineColor);
    shine.setColorAt(1, m_setPointSecondShineColor);
    // The set-point needle reaches the tick ring at 176 with no tail, while the value needle is
    // 150 long with a 22-px tail and is drawn second, so it lies on top.
    DrawNeedle(painter, angleFor(m_setPoint), kDivisionOuter, 3, 0, m_setPointColor, shine);
    DrawNeedle(painter, angleFor(displayedValue()), kNeedleLength, 6, 22, m_needleColor,
               needleShineColor());

    // The inner dot is drawn after the outer one, so it covers the middle of the outer dot.
    RoundPainting::Dot(painter, QPointF(0, 0), 15, needleOuterCentreColor());
    RoundPainting::Dot(painter, QPointF(0, 0), 9, m_needleInnerColor);
}

void CircularGauge::drawDynamic(QPainter& painter) const {
    // The needles come first, so the readout text and the caption are painted over them.
    drawNeedles(painter);
    RoundPainting::Text(painter, kReadoutBox, Qt::AlignCenter, m_readoutFont, m_readoutTextColor,
                        readoutText());
    drawCaption(painter, kCaptionBox, Qt::AlignHCenter | Qt::AlignTop);
}
