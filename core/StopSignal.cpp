#include "StopSignal.h"

#include <QObject>
#include <QThread>

void StopSignal::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_wake.notify_all();
}

bool StopSignal::stopped() const {
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

bool StopSignal::waitFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, duration, [this] { return m_stopped; });
}

bool StopSignal::RunAndWait(const std::shared_ptr<StopSignal>& signal, QObject* context,
                            std::function<void()> action) {
    if (QThread::currentThread() == context->thread()) {
        action();
        return true;
    }
    auto done = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        context,
        [signal, done, action = std::move(action)] {
            try {
                action();
            } catch (...) {
                // the waiting worker has no use for the failure; it only needs to go on
            }
            {
                std::lock_guard lock(signal->m_mutex);
                *done = true;
            }
            signal->m_wake.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(signal->m_mutex);
    signal->m_wake.wait(lock, [&] { return *done || signal->m_stopped; });
    return *done;
}
