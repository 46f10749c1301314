#include "console/widgets/AnimatedValue.h"

#include <QVariantAnimation>
#include <algorithm>

AnimatedValue::AnimatedValue(int durationMs, QObject* parent)
    : QObject(parent)
    , m_animation(new QVariantAnimation(this))
    , m_duration(std::max(0, durationMs)) {
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (m_animation->state() == QAbstractAnimation::Running)
            show(value.toDouble());
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] { show(m_target); });
}

void AnimatedValue::setDuration(int durationMs) {
    m_duration = std::max(0, durationMs);
    if (m_duration == 0)
        finish();
}

bool AnimatedValue::isMoving() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

void AnimatedValue::setTarget(double target, bool animate) {
    if (target == m_target)
        return;
    m_target = target;
    m_animation->stop();
    if (!animate || m_duration == 0) {
        show(target);
        return;
    }
    m_animation->setDuration(m_duration);
    m_animation->setStartValue(m_displayed);
    m_animation->setEndValue(target);
    m_animation->start();
}

void AnimatedValue::finish() {
    m_animation->stop();
    show(m_target);
}

void AnimatedValue::show(double value) {
    if (value == m_displayed)
        return;
    m_displayed = value;
    Q_EMIT displayedChanged();
}
