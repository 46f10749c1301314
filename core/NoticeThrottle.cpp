/*
 * Rate-limits notices per key with a hash of each key's last written time and held-back count.
 * pass decides and updates, and forgetOldest bounds the table before an insert.
 */
#include "core/NoticeThrottle.h"

#include <algorithm>

NoticeThrottle::NoticeThrottle(std::chrono::milliseconds interval, int maxKeys)
    : m_intervalMs(interval.count())
    , m_maxKeys(std::max(1, maxKeys)) {}

std::optional<qint64> NoticeThrottle::pass(const QString& key, qint64 nowMs) {
    const auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        if (m_entries.size() >= m_maxKeys)
            forgetOldest();
        m_entries.insert(key, Entry{nowMs, 0});
        return qint64(0);
    }
    Entry& entry = found.value();
    // A clock set back counts as the interval having passed, rather than silence until it
    // catches up.
    if (nowMs - entry.lastWrittenMs < m_intervalMs && nowMs >= entry.lastWrittenMs) {
        ++entry.heldBack;
        return std::nullopt;
    }
    // E.g. with interval 1000: written at 0, calls at 400 and 900 are held back, and one at 1000
    // passes and returns 2.
    const qint64 heldBack = entry.heldBack;
    entry = Entry{nowMs, 0};
    return heldBack;
}

void NoticeThrottle::forgetOldest() {
    // A linear scan by lastWrittenMs. A throttled key keeps its last written time, so a busy key
    // that is being held back can still be the one evicted.
    auto oldest = m_entries.begin();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->lastWrittenMs < oldest->lastWrittenMs)
            oldest = it;
    if (oldest != m_entries.end())
        m_entries.erase(oldest);
}
