#include "http/HttpEventChannel.h"

void HttpEventChannel::publish(QByteArray bytes) {
    const std::lock_guard lock(m_lock);
    m_latest.bytes = std::move(bytes);
    ++m_latest.number;
    for (auto& [number, client] : m_clients)
        wakeLocked(client);
}

std::uint64_t HttpEventChannel::subscribe(const QString& address, Wake wake) {
    const std::lock_guard lock(m_lock);
    int& fromAddress = m_perAddress[address];
    if (int(m_clients.size()) >= m_maxClients || fromAddress >= m_maxClientsPerAddress) {
        if (fromAddress == 0)
            m_perAddress.remove(address);
        return 0;
    }
    ++fromAddress;
    const std::uint64_t client = m_nextClient++;
    m_clients.emplace(client, Client{address, std::move(wake), false});
    return client;
}

void HttpEventChannel::unsubscribe(std::uint64_t client) {
    const std::lock_guard lock(m_lock);
    const auto found = m_clients.find(client);
    if (found == m_clients.end())
        return;
    const auto count = m_perAddress.find(found->second.address);
    if (count != m_perAddress.end() && --count.value() <= 0)
        m_perAddress.erase(count);
    m_clients.erase(found);
}

std::optional<HttpEventChannel::Event>
HttpEventChannel::nextOrPark(std::uint64_t client, std::uint64_t seen,
                             const std::function<bool()>& park) {
    const std::lock_guard lock(m_lock);
    if (m_latest.number <= seen) {
        const auto found = m_clients.find(client);
        if (found != m_clients.end() && park())
            found->second.parked = true;
        return std::nullopt;
    }
    // A client's first event is the latest state, not a skip.
    if (seen > 0)
        m_skipped += m_latest.number - seen - 1;
    return m_latest;
}

void HttpEventChannel::wake(std::uint64_t client) {
    const std::lock_guard lock(m_lock);
    const auto found = m_clients.find(client);
    if (found != m_clients.end())
        wakeLocked(found->second);
}

void HttpEventChannel::wakeAll() {
    const std::lock_guard lock(m_lock);
    for (auto& [number, client] : m_clients)
        wakeLocked(client);
}

void HttpEventChannel::wakeLocked(Client& client) {
    if (!client.parked)
        return;
    client.parked = false;
    client.wake();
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
