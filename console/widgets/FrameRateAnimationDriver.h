#pragma once

#include <QAnimationDriver>
#include <QTimer>

// Drives every Qt animation of the process (the alarm tiles' and the emergency banner's colour
// cycles) at a bounded frame rate instead of Qt's default of one tick every 16 ms, so a cycle
// running all afternoon on a lab computer costs a fraction of what it would. Install it once,
// after the application object exists; it stops ticking when no animation runs.
class FrameRateAnimationDriver final : public QAnimationDriver {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrameRateAnimationDriver)

public:
    static constexpr int kFramesPerSecond = 20;

    explicit FrameRateAnimationDriver(QObject* parent = nullptr);

protected:
    void start() override;
    void stop() override;

private:
    QTimer m_timer;
};
