#pragma once

#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <thread>

// Browsers following the status page's events and a Prometheus scraper, on a thread of their
// own, reading as they do: `clients` connections to /events held open, and /metrics fetched every
// `scrapeEvery`.
class PageClients final {
public:
    PageClients(quint16 port, int clients, std::chrono::milliseconds scrapeEvery);
    ~PageClients();
    PageClients(const PageClients&) = delete;
    PageClients& operator=(const PageClients&) = delete;

    quint64 bytes() const { return m_bytes; }
    int scrapes() const { return m_scrapes; }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<quint64> m_bytes{0};
    std::atomic<int> m_scrapes{0};
};
