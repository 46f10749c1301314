#pragma once

#include <QtGlobal>
#include <map>
#include <optional>

// At most one message per key (an alarm bit, the link) per interval: a key that comes back
// sooner is counted, and its next message says how many times it happened. Times are the
// events' own, so a test moves them as it likes. UI thread only.
class RepeatLimiter final {
public:
    explicit RepeatLimiter(qint64 intervalMs)
        : m_intervalMs(intervalMs) {}

    // Whether a message about `key` may go at `timeMs`; when it may, how many times the key
    // happened since its last message, this time included (1: just this one).
    std::optional<int> admit(int key, qint64 timeMs);

private:
    struct Entry {
        qint64 lastMessageMs = 0;
        int held = 0; // happened since, without a message
    };
    const qint64 m_intervalMs;
    std::map<int, Entry> m_entries; // a few keys: the alarm bits and the link
};
