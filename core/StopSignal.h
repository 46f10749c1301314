#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

// Tells worker threads that the console is closing and wakes them from their waits, including a
// wait for the UI thread, which may itself be waiting to join them.
class StopSignal final {
public:
    void stop();
    bool stopped() const;

    // Sleeps up to `duration`; false when woken because the console is closing.
    bool waitFor(std::chrono::milliseconds duration);

    // Runs `action` on the thread of `context` (the UI thread) and waits until it has run;
    // from that thread itself it runs at once. Returns false, without waiting any longer, when
    // the console closes first: the queued action is then dropped with its context.
    static bool RunAndWait(const std::shared_ptr<StopSignal>& signal, QObject* context,
                           std::function<void()> action);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopped = false;
};
