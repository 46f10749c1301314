/*
 * Paints the progress ring in the centred 400 x 400 logical space of RoundWidget, with the ring's
 * centre 17 below the middle so a caption band fits above it. The cached face holds the track, 100
 * ticks and the labels 0 to 90. The dynamic pass draws the border, the arc up to the displayed
 * value, its marker, the caption, the value text and the centre text.
 */
#include "console/widgets/CircularProgress.h"

#include "console/widgets/RoundPainting.h"
#include "console/widgets/ValueText.h"
#include "console/widgets/WidgetFonts.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace {

// Logical space: the caption band on top and the ring below it.
constexpr double kCaptionTop = -200.0;
// The band ends at -166, exactly where the ring's outer edge starts: 17 - 183 = -166. The ring's
// bottom is 17 + 183 = 200, the logical edge.
constexpr double kCaptionHeight = 34.0;
constexpr QPointF kCentre(0.0, 17.0);
constexpr double kOuterRadius = 183.0;
constexpr double kTrackRadius = 157.0; // middle of the arc band
constexpr double kTrackWidth = 22.0;
constexpr double kTickOuterRadius = 140.0;
constexpr double kTickLabelRadius = 122.0;
constexpr double kIndicatorRadius = 12.0;
constexpr double kIndicatorDotRadius = 4.5;

QRectF Circle(double radius) {
    return RoundPainting::Circle(radius, kCentre);
}

// A point at `radius` from the ring's centre, `percent` of the way round clockwise from the top.
QPointF OnRing(double percent, double radius) {
    // 0 percent is 12 o'clock and the angle grows clockwise; y is negated because the painter's y
    // grows downwards. Example: 25 percent at radius 157 gives pi/2, so the point is (157, 17), at
    // 3 o'clock.
    const double angle = percent / 100.0 * 2.0 * std::numbers::pi;
    return kCentre + QPointF(radius * std::sin(angle), -radius * std::cos(angle));
}

} // namespace

CircularProgress::CircularProgress(QWidget* parent)
    // The arc glides for 300 ms; the value's text is unclamped, so it may outgrow any box.
    : RoundWidget({.maximum = 100.0,
                   .sweepDegrees = 360.0,
                   .glideRadius = kTrackRadius,
                   .glideMs = 300,
                   .formatValue = FormatPercent,
                   .valueTextBox = QRectF()},
                  QStringLiteral("Tempo restante 00:00:00"), parent)
    , m_valueFont(ArialFont(25))
    , m_tickTextFont(ArialFont(11))
    , m_centreFont(SegoeFont(20)) {}

void CircularProgress::setBorderColor(const QColor& color) {
    setDynamicSetting(m_borderColor, color);
}

void CircularProgress::setFillColor(const QColor& color) {
    setDynamicSetting(m_fillColor, color);
}

void CircularProgress::setIndicatorColor(const QColor& color) {
    setDynamicSetting(m_indicatorColor, color);
}

// Tick labels are drawn on the cached face, so only this setter goes through setFaceSetting and
// rebuilds the face; the others just repaint.
void CircularProgress::setTickTextColor(const QColor& color) {
    setFaceSetting(m_tickTextColor, color);
}

void CircularProgress::setCentreText(const QString& text) {
    setDynamicSetting(m_centreText, text);
}

QSize CircularProgress::minimumSizeHint() const {
    return QSize(100, 100);
}

void CircularProgress::drawFace(QPainter& painter) const {
    RoundPainting::Band(painter, Circle(kTrackRadius), m_unfinishedColor, kTrackWidth);

    QPainterPath ticks;
    for (int i = 0; i < m_tickCount; ++i) {
        const double percent = 100.0 * i / m_tickCount;
        ticks.moveTo(OnRing(percent, kTickOuterRadius));
        ticks.lineTo(OnRing(percent, kTickOuterRadius - m_tickSize));
    }
    painter.strokePath(ticks, QPen(m_tickColor, m_tickWidth, Qt::SolidLine, Qt::FlatCap));

    painter.setFont(m_tickTextFont);
    painter.setPen(m_tickTextColor);
    // The labels stop at 90, since 100 would fall on 0 at the top.
    for (int label = 0; label < 100; label += 10)
        RoundPainting::Label(painter, OnRing(label, kTickLabelRadius), QSizeF(30, 16),
                             QString::number(label));
}

void CircularProgress::drawDynamic(QPainter& painter) const {
    // Shrinking the radius by half the width puts the stroke's outer edge on kOuterRadius: 183 - 5
    // = 178, and a 10 wide pen covers 173 to 183.
    RoundPainting::StrokeCircle(painter, Circle(kOuterRadius - borderWidth() / 2.0), m_borderColor,
                                borderWidth());

    const double shown = displayedValue();
    // The shown value is already clamped to 0..100. The arc starts at 90 * 16 (12 o'clock) and its
    // negative span runs clockwise at 3.6 degrees per percent: 50 gives -2880, half the ring.
    if (shown > 0.0)
        RoundPainting::Band(painter, Circle(kTrackRadius), m_fillColor, kTrackWidth, 90 * 16,
                            -qRound(shown * 3.6 * 16));
    const QPointF marker = OnRing(shown, kTrackRadius);
    RoundPainting::Dot(painter, marker, kIndicatorRadius, m_indicatorColor);
    RoundPainting::Dot(painter, marker, kIndicatorDotRadius, m_indicatorDotColor);

    drawCaption(painter, QRectF(-kSide / 2, kCaptionTop, kSide, kCaptionHeight), Qt::AlignCenter);
    RoundPainting::Text(painter, QRectF(-100, kCentre.y() - 36, 200, 34), Qt::AlignCenter,
                        m_valueFont, m_textColor, valueText());
    RoundPainting::Text(painter, QRectF(-100, kCentre.y() + 4, 200, 30), Qt::AlignCenter,
                        m_centreFont, m_textColor, m_centreText);
}
