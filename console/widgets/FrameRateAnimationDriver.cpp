/*
 * Ticks Qt's animations from a 1000 / 20 = 50 ms timer, which runs only between start() and
 * stop().
 */
#include "console/widgets/FrameRateAnimationDriver.h"

FrameRateAnimationDriver::FrameRateAnimationDriver(QObject* parent)
    : QAnimationDriver(parent)
    , m_timer(this) {
    m_timer.setInterval(1000 / kFramesPerSecond);
    connect(&m_timer, &QTimer::timeout, this, &QAnimationDriver::advance);
}

void FrameRateAnimationDriver::start() {
    QAnimationDriver::start();
    m_timer.start();
}

void FrameRateAnimationDriver::stop() {
    m_timer.stop();
    QAnimationDriver::stop();
}
