#pragma once

#include <QObject>

class QVariantAnimation;

// A displayed value that glides to its target (the ring's arc, the dial's needle). The target is
// known at once; the displayed value follows it over the configured duration, or jumps when the
// owner says it cannot be seen, so nothing animates off screen.
class AnimatedValue final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AnimatedValue)

public:
    AnimatedValue(int durationMs, QObject* parent);

    double target() const { return m_target; }
    double displayed() const { return m_displayed; }
    int duration() const { return m_duration; }
    // 0 turns the animation off: every new target shows at once.
    void setDuration(int durationMs);
    bool isMoving() const;

    // Heads for `target`, gliding when `animate` holds and a duration is set.
    void setTarget(double target, bool animate);
    // Stops gliding and shows the target, e.g. when the owner is hidden.
    void finish();

Q_SIGNALS:
    void displayedChanged();

private:
    void show(double value);

    QVariantAnimation* m_animation;
    int m_duration;
    double m_target = 0;
    double m_displayed = 0;
};
