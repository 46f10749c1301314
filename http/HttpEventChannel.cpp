#include "http/HttpEventChannel.h"

#include <algorithm>

void HttpEventChannel::publish(QByteArray bytes) {
    const std::lock_guard lock(m_lock);
    m_latest.bytes = std::move(bytes);
    ++m_latest.number;
    for (auto& [number, client] : m_clients)
        wakeLocked(client);
}

std::uint64_t HttpEventChannel::subscribe(const QString& address, Wake wake) {
    const std::lock_guard lock(m_lock);
    const int fromAddress = m_perAddress.value(address);
    if (fromAddress >= m_maxClientsPerAddress)
        return 0;
    if (int(m_clients.size()) >= m_maxClients && !makeRoomFor(fromAddress))
        return 0;
    ++m_perAddress[address];
    const std::uint64_t client = m_nextClient++;
    m_clients.emplace(client, Client{address, std::move(wake), false});
    return client;
}

bool HttpEventChannel::makeRoomFor(int fromAddress) {
    // The oldest stream of the address holding the most gives way, when that address holds more
    // than the newcomer's would: one host with many streams cannot keep every other viewer out.
    int most = 0;
    for (auto it = m_perAddress.cbegin(); it != m_perAddress.cend(); ++it)
        most = std::max(most, it.value());
    if (most <= fromAddress + 1)
        return false;
    // The clients are numbered in the order they came: the first found is the oldest.
    const auto oldest = std::find_if(m_clients.begin(), m_clients.end(), [&](const auto& entry) {
        return m_perAddress.value(entry.second.address) == most;
    });
    if (oldest == m_clients.end())
        return false;
    // Woken, it finds itself gone and its connection ends; its unsubscribe finds nothing.
    Client ended = std::move(oldest->second);
    m_clients.erase(oldest);
    if (--m_perAddress[ended.address] <= 0)
        m_perAddress.remove(ended.address);
    wakeLocked(ended);
    ++m_givenWay;
    return true;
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
    const auto found = m_clients.find(client);
    if (found == m_clients.end())
        return std::nullopt; // gone: made room for another viewer
    if (m_latest.number <= seen) {
        if (park())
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

std::uint64_t HttpEventChannel::givenWay() const {
    const std::lock_guard lock(m_lock);
    return m_givenWay;
}

std::uint64_t HttpEventChannel::skipped() const {
    const std::lock_guard lock(m_lock);
    return m_skipped;
}
