#include "console/widgets/CircularProgress.h"

#include "console/widgets/AnimatedValue.h"
#include "console/widgets/FrameUpdate.h"
#include "console/widgets/ValueText.h"
#include "console/widgets/WidgetFonts.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Logical space: 400 x 400 around the origin, the caption band on top and the ring below it.
constexpr double kSide = 400.0;
constexpr double kCaptionTop = -200.0;
constexpr double kCaptionHeight = 34.0;
constexpr QPointF kCentre(0.0, 17.0);
constexpr double kOuterRadius = 183.0;
constexpr double kTrackRadius = 157.0; // middle of the arc band
constexpr double kTrackWidth = 22.0;
constexpr double kTickOuterRadius = 140.0;
constexpr double kTickLabelRadius = 122.0;
constexpr double kIndicatorRadius = 12.0;
constexpr double kIndicatorDotRadius = 4.5;
constexpr int kAnimationMs = 300;

// The arc shows 0..100; a value beyond either end (or not a number) shows as the nearest end.
double ArcValue(double value) {
    return std::isfinite(value) ? std::clamp(value, 0.0, 100.0) : 0.0;
}

QRectF Circle(double radius) {
    return QRectF(kCentre.x() - radius, kCentre.y() - radius, 2 * radius, 2 * radius);
}

// A point at `radius` from the ring's centre, `percent` of the way round clockwise from the top.
QPointF OnRing(double percent, double radius) {
    const double angle = percent / 100.0 * 2.0 * std::numbers::pi;
    return kCentre + QPointF(radius * std::sin(angle), -radius * std::cos(angle));
}

} // namespace

CircularProgress::CircularProgress(QWidget* parent)
    : QWidget(parent)
    , m_frame(new FrameUpdate(this, kDataFrameMs))
    , m_arc(new AnimatedValue(kAnimationMs, this))
    , m_captionFont(SegoeFont(16))
    , m_valueFont(ArialFont(25))
    , m_tickTextFont(ArialFont(11))
    , m_centreFont(SegoeFont(20)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A glide repaints at its own frame rate; a value that jumps waits for the next data frame.
    connect(m_arc, &AnimatedValue::displayedChanged, this, [this] {
        if (m_arc->isMoving())
            update();
        else
            m_frame->request();
    });
}

void CircularProgress::setValue(double value) {
    if (value == m_value && std::signbit(value) == std::signbit(m_value))
        return;
    m_value = value;
    // An arc step under a pixel and a half is not worth a glide.
    const double pixelsPerPercent =
        2.0 * std::numbers::pi / 100.0 * kTrackRadius * std::min(width(), height()) / kSide;
    m_arc->setSmallestVisibleStep(pixelsPerPercent > 0 ? 1.5 / pixelsPerPercent : 0.0);
    m_arc->setTarget(ArcValue(value), isVisible());
    QString text = FormatPercent(value);
    if (text != m_valueText) {
        m_valueText = std::move(text);
        m_frame->request();
    }
}

double CircularProgress::displayedValue() const {
    return m_arc->displayed();
}

int CircularProgress::animationDuration() const {
    return m_arc->duration();
}

void CircularProgress::setAnimationDuration(int milliseconds) {
    m_arc->setDuration(milliseconds);
}

void CircularProgress::setBorderColor(const QColor& color) {
    setDynamicColor(m_borderColor, color);
}

void CircularProgress::setFillColor(const QColor& color) {
    setDynamicColor(m_fillColor, color);
}

void CircularProgress::setIndicatorColor(const QColor& color) {
    setDynamicColor(m_indicatorColor, color);
}

void CircularProgress::setTickTextColor(const QColor& color) {
    setFaceColor(m_tickTextColor, color);
}

void CircularProgress::setCentreText(const QString& text) {
    if (text == m_centreText)
        return;
    m_centreText = text;
    m_frame->request();
}

void CircularProgress::setCaption(const QString& text) {
    if (text == m_caption)
        return;
    m_caption = text;
    m_frame->request();
}

QSize CircularProgress::sizeHint() const {
    return QSize(400, 400);
}

QSize CircularProgress::minimumSizeHint() const {
    return QSize(100, 100);
}

void CircularProgress::setFaceColor(QColor& member, const QColor& color) {
    if (color == member)
        return;
    member = color;
    m_face.invalidate();
    m_frame->request();
}

void CircularProgress::setDynamicColor(QColor& member, const QColor& color) {
    if (color == member)
        return;
    member = color;
    m_frame->request();
}

QTransform CircularProgress::logicalTransform() const {
    const double side = std::min(width(), height());
    QTransform transform;
    transform.translate(width() / 2.0, height() / 2.0);
    transform.scale(side / kSide, side / kSide);
    return transform;
}

void CircularProgress::drawFace(QPainter& painter) const {
    painter.fillRect(rect(), m_backgroundColor);
    painter.setTransform(logicalTransform());

    painter.setPen(QPen(m_unfinishedColor, kTrackWidth, Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(Circle(kTrackRadius));

    QPainterPath ticks;
    for (int i = 0; i < m_tickCount; ++i) {
        const double percent = 100.0 * i / m_tickCount;
        ticks.moveTo(OnRing(percent, kTickOuterRadius));
        ticks.lineTo(OnRing(percent, kTickOuterRadius - m_tickSize));
    }
    painter.strokePath(ticks, QPen(m_tickColor, m_tickWidth, Qt::SolidLine, Qt::FlatCap));

    painter.setFont(m_tickTextFont);
    painter.setPen(m_tickTextColor);
    for (int label = 0; label < 100; label += 10) {
        const QPointF at = OnRing(label, kTickLabelRadius);
        painter.drawText(QRectF(at.x() - 15, at.y() - 8, 30, 16), Qt::AlignCenter,
                         QString::number(label));
    }
}

void CircularProgress::paintEvent(QPaintEvent*) {
    ++m_paintCount;
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_face.face(*this, [this](QPainter& p) { drawFace(p); }));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setTransform(logicalTransform());

    // The border follows the run state and the phase, several times a message: never cached.
    painter.setPen(QPen(m_borderColor, m_borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(Circle(kOuterRadius - m_borderWidth / 2.0));

    const double shown = m_arc->displayed();
    if (shown > 0.0) {
        painter.setPen(QPen(m_fillColor, kTrackWidth, Qt::SolidLine, Qt::FlatCap));
        painter.drawArc(Circle(kTrackRadius), 90 * 16, -qRound(shown * 3.6 * 16));
    }
    const QPointF marker = OnRing(shown, kTrackRadius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_indicatorColor);
    painter.drawEllipse(marker, kIndicatorRadius, kIndicatorRadius);
    painter.setBrush(m_indicatorDotColor);
    painter.drawEllipse(marker, kIndicatorDotRadius, kIndicatorDotRadius);

    painter.setPen(m_textColor);
    painter.setFont(m_captionFont);
    painter.drawText(QRectF(-kSide / 2, kCaptionTop, kSide, kCaptionHeight), Qt::AlignCenter,
                     m_caption);
    painter.setFont(m_valueFont);
    painter.drawText(QRectF(-100, kCentre.y() - 36, 200, 34), Qt::AlignCenter, valueText());
    painter.setFont(m_centreFont);
    painter.drawText(QRectF(-100, kCentre.y() + 4, 200, 30), Qt::AlignCenter, m_centreText);
}

void CircularProgress::hideEvent(QHideEvent* event) {
    m_arc->finish();
    QWidget::hideEvent(event);
}
