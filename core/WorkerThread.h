#pragma once

#include <functional>
#include <thread>

// A background loop's thread: started once, joined by whoever owns it, at the latest when the
// owner goes (the loop must have been told to stop by then).
class WorkerThread final {
public:
    WorkerThread() = default;
    ~WorkerThread() { join(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void start(std::function<void()> body);
    void join();
    bool started() const { return m_thread.joinable(); }

private:
    std::thread m_thread;
};
