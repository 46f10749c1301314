#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// A displayed value that glides to its target (the ring's arc, the dial's needle). The target is
// known at once; the displayed value follows it over the configured duration at no more than
// kFramesPerSecond, or jumps when the owner says it cannot be seen or when the step is too small
// to see (below the owner's smallest visible step), so nothing animates off screen or for a change
// of less than a pixel. UI thread only.
class AnimatedValue final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AnimatedValue)

public:
    static constexpr int kFramesPerSecond = 30;

    AnimatedValue(int durationMs, QObject* parent);

    double target() const { return m_target; }
    double displayed() const { return m_displayed; }
    int duration() const { return m_duration; }
    // 0 turns the animation off: every new target shows at once.
    void setDuration(int durationMs);
    // A change smaller than this shows at once: the owner knows what a pixel is worth.
    void setSmallestVisibleStep(double step) { m_smallestVisibleStep = step; }
    bool isMoving() const { return m_timer.isActive(); }

    // Heads for `target`, gliding when `animate` holds and a duration is set.
    void setTarget(double target, bool animate);
    // Stops gliding and shows the target, e.g. when the owner is hidden.
    void finish();

Q_SIGNALS:
    void displayedChanged();

private:
    void step();
    void show(double value);

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_duration;
    double m_smallestVisibleStep = 0;
    double m_start = 0;
    double m_target = 0;
    double m_displayed = 0;
};
