#pragma once

#include <QHash>
#include <QString>
#include <chrono>
#include <optional>

// Keeps a notice about one address (a refused sender, say) to at most one line per interval, so a
// host that repeats itself thousands of times a second costs one line and not a flooded log.
// The table is bounded: past `maxKeys` addresses the one heard from longest ago is forgotten.
class NoticeThrottle final {
public:
    explicit NoticeThrottle(std::chrono::milliseconds interval, int maxKeys = 1024);

    // Whether a notice about `key` may be written at `nowMs` (any monotonic or wall time in ms).
    // When it may, the result is how many were held back since the last one written for `key`.
    std::optional<qint64> pass(const QString& key, qint64 nowMs);

private:
    struct Entry {
        qint64 lastWrittenMs = 0;
        qint64 heldBack = 0;
    };
    void forgetOldest();

    qint64 m_intervalMs;
    int m_maxKeys;
    QHash<QString, Entry> m_entries;
};
