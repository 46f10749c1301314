#include "notify/RepeatLimiter.h"

std::optional<int> RepeatLimiter::admit(int key, qint64 timeMs) {
    const auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        m_entries.emplace(key, Entry{timeMs, 0});
        return 1;
    }
    Entry& entry = found->second;
    // A clock set back counts as time gone by: the key is not silenced for longer.
    if (timeMs - entry.lastMessageMs < m_intervalMs && timeMs >= entry.lastMessageMs) {
        ++entry.held;
        return std::nullopt;
    }
    const int times = entry.held + 1;
    entry = Entry{timeMs, 0};
    return times;
}
