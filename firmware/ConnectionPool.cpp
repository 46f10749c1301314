/*
 * A fixed thread pool for the HTTP server. Each worker blocks on m_jobReady, takes the oldest job
 * under m_lock, signals m_roomReady and runs the job outside the lock. The queue holds at most as
 * many jobs as there are threads, so enqueue blocks its caller beyond that.
 */
#include "firmware/ConnectionPool.h"

ConnectionPool::ConnectionPool(std::size_t threadCount)
    : m_capacity(threadCount) {
    m_threads.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i)
        m_threads.emplace_back([this] { work(); });
}

ConnectionPool::~ConnectionPool() {
    shutdown();
}

void ConnectionPool::enqueue(std::function<void()> job) {
    {
        std::unique_lock lock(m_lock);
        m_roomReady.wait(lock, [this] { return m_jobs.size() < m_capacity || m_shuttingDown; });
        m_jobs.push_back(std::move(job));
    }
    m_jobReady.notify_one();
}

void ConnectionPool::shutdown() {
    {
        std::lock_guard lock(m_lock);
        m_shuttingDown = true;
    }
    // Both conditions are woken: idle workers drain the queue and exit, and an enqueue blocked on
    // room returns.
    m_jobReady.notify_all();
    m_roomReady.notify_all();
    for (std::thread& thread : m_threads)
        if (thread.joinable())
            thread.join();
    m_threads.clear();
}

void ConnectionPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_lock);
            m_jobReady.wait(lock, [this] { return !m_jobs.empty() || m_shuttingDown; });
            // Every accepted connection is served (it closes its socket), even while shutting down.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        m_roomReady.notify_one();
        job();
    }
}
