/*
 * Paints the tile itself: the border, the fill and an opacity that depends on the enabled state. A
 * looping QVariantAnimation drives the border colour, and its frames are thinned out before they
 * reach setBorderColor. Whether the animation starts, pauses, resumes or stops is decided in one
 * place only, syncAnimation. That method is called whenever the wanted switch or the cycle switch
 * changes, and from the show and hide events. An enabled-state change triggers a repaint because
 * the opacity depends on it.
 */
#include "console/widgets/AlarmTile.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr double kDisabledOpacity = 0.6;
constexpr double kGlowSoftness = 0.2;
// With kGlowSoftness 0.2 this gives a blur radius of 0.2 × 25 = 5 px.
constexpr double kBlurPerSoftness = 25.0; // blur radius in pixels of a glow of softness 1
constexpr int kCycleMs = 1000;

} // namespace

AlarmTile::AlarmTile(const QString& tileName, const QString& labelName, const QString& glowName,
                     const QString& animationName, const QString& text, QColor animationEnd,
                     QWidget* parent)
    : QFrame(parent)
    , m_label(new QLabel(text, this))
    , m_glow(new QGraphicsDropShadowEffect(this))
    , m_animation(new QVariantAnimation(this)) {
    setObjectName(tileName);
    setFrameShape(QFrame::NoFrame);
    // 90 × 75 is only the starting size; StatusBar later replaces the minimum and maximum of every
    // tile it lays out.
    setFixedSize(90, 75);

    m_label->setObjectName(labelName);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    QFont font;
    font.setPixelSize(11);
    m_label->setFont(font);
    // Its own style sheet: the label's colours hold under the application's style sheet too.
    m_label->setStyleSheet(QStringLiteral("QLabel { color: #FFFFFF; background: transparent; }"
                                          "QLabel:disabled { color: rgba(255, 255, 255, 153); }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(m_label);

    m_glow->setObjectName(glowName);
    m_glow->setColor(QColor(0xFF000000));
    m_glow->setBlurRadius(kGlowSoftness * kBlurPerSoftness);
    // A zero offset spreads the shadow evenly on all sides, so it reads as a glow.
    m_glow->setOffset(0, 0);
    setGraphicsEffect(m_glow);

    m_animation->setObjectName(animationName);
    m_animation->setStartValue(QColor(0xFFFFFFFF));
    m_animation->setEndValue(animationEnd);
    m_animation->setDuration(kCycleMs);
    // A loop count of -1 repeats forever; each loop runs from white to animationEnd in 1000 ms.
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& color) {
        // A colour a frame is plenty for a one-second cycle: no more paints than that.
        if (m_lastCycleFrame.isValid() && m_lastCycleFrame.elapsed() < 1000 / kCycleFramesPerSecond)
            return;
        m_lastCycleFrame.start();
        setBorderColor(color.value<QColor>());
    });

    // The tile starts disabled, which makes paintOpacity return 0.6.
    setEnabled(false);
}

bool AlarmTile::glowEnabled() const {
    return m_glow->isEnabled();
}

void AlarmTile::setGlowEnabled(bool enabled) {
    m_glow->setEnabled(enabled);
}

// Stores the wish and applies it at once using the current visibility.
void AlarmTile::setAnimationRunning(bool running) {
    m_animationWanted = running;
    syncAnimation(isVisible());
}

bool AlarmTile::animationActive() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

void AlarmTile::setBorderColor(const QColor& color) {
    // Setting the same colour again causes no repaint.
    if (color == m_borderColor)
        return;
    m_borderColor = color;
    update();
}

double AlarmTile::paintOpacity() const {
    return isEnabled() ? 1.0 : kDisabledOpacity;
}

void AlarmTile::setCycleEnabled(bool enabled) {
    m_cycleEnabled = enabled;
    syncAnimation(isVisible());
}

void AlarmTile::syncAnimation(bool seen) {
    // With the cycle off, the animation is always stopped. An alarmed tile is given the end colour
    // to hold still, while a tile with no alarm keeps whatever border colour it already has.
    if (!m_cycleEnabled) {
        m_animation->stop();
        if (m_animationWanted)
            setBorderColor(m_animation->endValue().value<QColor>());
        return;
    }
    // If no animation is wanted, it stops, so the next start begins again from white. If it is
    // wanted but unseen and running, it pauses; if it is seen and paused, it resumes; if it is
    // seen and stopped, it starts. In every other combination the state stays as it is.
    const bool run = m_animationWanted && seen;
    const auto state = m_animation->state();
    if (!m_animationWanted)
        m_animation->stop();
    else if (!run && state == QAbstractAnimation::Running)
        m_animation->pause();
    else if (run && state == QAbstractAnimation::Paused)
        m_animation->resume();
    else if (run && state == QAbstractAnimation::Stopped)
        m_animation->start();
}

void AlarmTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(paintOpacity());
    // A pen is centred on its path, so insetting the rectangle by half the 3-px width (1.5 px)
    // keeps the whole border inside the widget.
    const double half = borderWidth() / 2.0;
    painter.setPen(QPen(m_borderColor, borderWidth(), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(m_fillColor);
    painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
}

void AlarmTile::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        update();
    // The base handler still runs for every event, including EnabledChange.
    QFrame::changeEvent(event);
}

void AlarmTile::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // The base handler runs first, so isVisible() already reflects the new state.
    syncAnimation(isVisible());
}

void AlarmTile::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Also a minimised window, whose widgets still count as visible.
    syncAnimation(false);
}
