/*
 * done is tested before any sleep, so a condition already true returns at once.
 */
#include "bench/BenchWait.h"

#include <QElapsedTimer>
#include <QThread>

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > deadline.count())
            return false;
        QThread::msleep(50);
    }
    return true;
}
