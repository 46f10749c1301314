#include "http/HttpEventChannel.h"

void HttpEventChannel::publish(QByteArray bytes) {
    const std::lock_guard lock(m_lock);
    m_latest.bytes = std::move(bytes);
    ++m_latest.number;
    for (const auto& [client, wake] : m_clients)
        wake();
}

std::uint64_t HttpEventChannel::subscribe(Wake wake) {
    const std::lock_guard lock(m_lock);
    if (int(m_clients.size()) >= m_maxClients)
        return 0;
    const std::uint64_t client = m_nextClient++;
    m_clients.emplace(client, std::move(wake));
    return client;
}

void HttpEventChannel::unsubscribe(std::uint64_t client) {
    const std::lock_guard lock(m_lock);
    m_clients.erase(client);
}

std::optional<HttpEventChannel::Event> HttpEventChannel::after(std::uint64_t seen) {
    const std::lock_guard lock(m_lock);
    if (m_latest.number <= seen)
        return std::nullopt;
    // A client's first event is the latest state, not a skip.
    if (seen > 0)
        m_skipped += m_latest.number - seen - 1;
    return m_latest;
}

int HttpEventChannel::clientCount() const {
    const std::lock_guard lock(m_lock);
    return int(m_clients.size());
}

std::uint64_t HttpEventChannel::published() const {
    const std::lock_guard lock(m_lock);
    return m_latest.number;
}

std::uint64_t HttpEventChannel::skipped() const {
    const std::lock_guard lock(m_lock);
    return m_skipped;
}
