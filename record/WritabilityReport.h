#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// What the operator log says while the record's file cannot be written, whatever the file system
// does: a full disk may let one commit through and refuse the next many times a second. "Non
// scrivibile" is said once when writes start failing; "di nuovo scrivibile" only once everything
// that waited has been written, and only after a "non scrivibile" it answers; a "non scrivibile"
// after that comes at most once a minute and counts the attempts that failed since the last one
// said, unless rows are being dropped, which is said at once. Plain value: the writer's thread
// feeds it, and tests feed it with their own times.
class WritabilityReport final {
public:
    static constexpr qint64 kRepeatMs = 60000;

    // A write failed at `nowMs` (any steady clock) for `reason`; `droppedTotal` is the number of
    // rows dropped since the writer began. The line to say, if any.
    std::optional<QString> failed(const QString& reason, qint64 nowMs, qint64 droppedTotal);
    // Everything that waited was written.
    std::optional<QString> written(qint64 droppedTotal);

    bool said() const { return m_said; }

private:
    bool m_said = false; // a "non scrivibile" stands, not yet answered
    std::optional<qint64> m_lastSaidMs;
    qint64 m_failedSinceSaid = 0;
    qint64 m_droppedReported = 0;
    qint64 m_droppedWhenSaid = 0;
};
