#pragma once

#include <QHash>
#include <QString>
#include <chrono>
#include <cstddef>

// Slows down an address that keeps giving a wrong access token: after `maxFailures` failures
// within one window (from its first failure), every request of that address is refused for a
// window. The table of addresses is bounded: when full, the entry whose window began longest ago
// goes. One thread at a time (the caller locks).
class AccessThrottle final {
public:
    using Clock = std::chrono::steady_clock;

    AccessThrottle(int maxFailures, std::chrono::milliseconds window, std::size_t maxAddresses);

    // Whether `address` is held off at `now`.
    bool heldOff(const QString& address, Clock::time_point now) const;
    // Counts a wrong token of `address`; true when this one starts its hold-off.
    bool failed(const QString& address, Clock::time_point now);

    int maxFailures() const { return m_maxFailures; }
    std::chrono::milliseconds window() const { return m_window; }
    std::size_t size() const { return std::size_t(m_entries.size()); }

private:
    struct Entry {
        Clock::time_point windowStart;
        int failures = 0;
        Clock::time_point heldUntil;
    };
    void makeRoom(Clock::time_point now);

    int m_maxFailures;
    std::chrono::milliseconds m_window;
    std::size_t m_maxAddresses;
    QHash<QString, Entry> m_entries;
};
