/*
 * Keeps one entry per address with its failure count, the start of its counting window and the end
 * of any hold-off. failed resets, counts and starts hold-offs. heldOff only compares times.
 * makeRoom bounds the table before each new address.
 */
#include "lan/AccessThrottle.h"

#include <algorithm>

// Values below 1 are raised to 1, so a zero limit still gives a hold-off after one failure.
AccessThrottle::AccessThrottle(int maxFailures, std::chrono::milliseconds window,
                               std::size_t maxAddresses)
    : m_maxFailures(std::max(maxFailures, 1))
    , m_window(window)
    , m_maxAddresses(std::max<std::size_t>(maxAddresses, 1)) {}

bool AccessThrottle::heldOff(const QString& address, Clock::time_point now) const {
    const auto found = m_entries.constFind(address);
    return found != m_entries.constEnd() && now < found->heldUntil;
}

bool AccessThrottle::failed(const QString& address, Clock::time_point now) {
    auto found = m_entries.find(address);
    if (found == m_entries.end()) {
        makeRoom(now);
        found = m_entries.insert(address, Entry{now, 0, {}});
    } else if (now - found->windowStart >= m_window) {
        found->windowStart = now; // a new window from this failure
        found->failures = 0;
    }
    // Failures during a running hold-off return false and never extend it; with maxFailures 3, the
    // third failure within one window returns true.
    if (++found->failures < m_maxFailures || now < found->heldUntil)
        return false;
    found->heldUntil = now + m_window;
    found->windowStart = found->heldUntil; // the count starts again when the hold-off ends
    found->failures = 0;
    return true;
}

void AccessThrottle::makeRoom(Clock::time_point now) {
    if (std::size_t(m_entries.size()) < m_maxAddresses)
        return;
    // Entries whose window and hold-off have passed tell nothing any more.
    m_entries.removeIf([&](const auto& entry) {
        return now - entry.value().windowStart >= m_window && now >= entry.value().heldUntil;
    });
    if (std::size_t(m_entries.size()) < m_maxAddresses)
        return;
    // Nothing was stale, so the entry whose window began earliest goes, even one still held off.
    const auto oldest =
        std::min_element(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
            return a.windowStart < b.windowStart;
        });
    m_entries.erase(oldest);
}
