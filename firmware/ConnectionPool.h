#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <thread>
#include <vector>

// The firmware server's workers: a fixed number of threads, each serving one connection at a
// time. At most as many accepted connections wait as there are threads; past that the accepting
// thread waits too, so the system's accept queue holds the rest and nothing here grows unbounded.
class ConnectionPool final : public httplib::TaskQueue {
public:
    explicit ConnectionPool(std::size_t threadCount);
    ~ConnectionPool() override;

    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Called by the accepting thread; blocks while the waiting line is full.
    void enqueue(std::function<void()> job) override;
    // Serves what is already waiting, then ends and joins every thread.
    void shutdown() override;

private:
    void work();

    std::mutex m_lock;
    std::condition_variable m_jobReady;
    std::condition_variable m_roomReady;
    std::deque<std::function<void()>> m_jobs; // guarded by m_lock
    bool m_shuttingDown = false;              // guarded by m_lock
    std::size_t m_capacity;
    std::vector<std::thread> m_threads;
};
