/*
 * Owns one background thread. A second start is ignored, and join skips a call made from that
 * thread itself.
 */
#include "WorkerThread.h"

void WorkerThread::start(std::function<void()> body) {
    if (!m_thread.joinable())
        m_thread = std::thread(std::move(body));
}

void WorkerThread::join() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}
