/*
 * Glides a value by ticking a timer every 1000 / 30 = 33 ms. On each tick, step turns the elapsed
 * fraction of the duration into an OutCubic-eased point between m_start and m_target. show emits
 * displayedChanged only when the value really changes. setTarget restarts the clock from the value
 * displayed at that moment, so a new target set in the middle of a glide carries on smoothly from
 * where the value is.
 */
#include "console/widgets/AnimatedValue.h"

#include <QEasingCurve>
#include <algorithm>
#include <cmath>

AnimatedValue::AnimatedValue(int durationMs, QObject* parent)
    : QObject(parent)
    , m_timer(this)
    , m_duration(std::max(0, durationMs)) {
    m_timer.setInterval(1000 / kFramesPerSecond);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &AnimatedValue::step);
}

void AnimatedValue::setDuration(int durationMs) {
    m_duration = std::max(0, durationMs);
    if (m_duration == 0)
        finish();
}

void AnimatedValue::setTarget(double target, bool animate) {
    if (target == m_target)
        return;
    m_target = target;
    // For example, with a smallest visible step of 0.5 and 10 displayed, a target of 10.3 jumps
    // straight there.
    if (!animate || m_duration == 0 || std::abs(target - m_displayed) < m_smallestVisibleStep) {
        finish();
        return;
    }
    m_start = m_displayed;
    m_clock.start();
    if (!m_timer.isActive())
        m_timer.start();
}

void AnimatedValue::finish() {
    m_timer.stop();
    show(m_target);
}

void AnimatedValue::step() {
    // progress is clamped to 1. Once it reaches 1, finish stops the timer and shows the exact
    // target rather than an eased approximation.
    const double progress = std::min(1.0, double(m_clock.elapsed()) / double(m_duration));
    if (progress >= 1.0) {
        finish();
        return;
    }
    static const QEasingCurve kEase(QEasingCurve::OutCubic);
    show(m_start + (m_target - m_start) * kEase.valueForProgress(progress));
}

void AnimatedValue::show(double value) {
    if (value == m_displayed)
        return;
    m_displayed = value;
    Q_EMIT displayedChanged();
}
