/*
 * Throttles the "non scrivibile" and "di nuovo scrivibile" log lines. failed() and written() share
 * the counters, and failures are counted even while a line stands unanswered.
 */
#include "record/WritabilityReport.h"

std::optional<QString> WritabilityReport::failed(const QString& reason, qint64 nowMs,
                                                 qint64 droppedTotal) {
    ++m_failedSinceSaid;
    if (m_said)
        return std::nullopt;
    const bool first = !m_lastSaidMs;
    const bool dropping = droppedTotal > m_droppedWhenSaid;
    // Example: said at 0 ms and answered, a failure at 30000 ms with no new drops stays silent,
    // while one at 70000 ms speaks and counts every failure since 0.
    if (!first && !dropping && nowMs - *m_lastSaidMs < kRepeatMs)
        return std::nullopt;
    QString line = QStringLiteral("Registro delle preparazioni non scrivibile: ") + reason;
    if (!first)
        line += m_failedSinceSaid == 1
                    ? QStringLiteral(" (1 tentativo fallito)")
                    : QStringLiteral(" (%1 tentativi falliti)").arg(m_failedSinceSaid);
    m_said = true;
    m_lastSaidMs = nowMs;
    m_failedSinceSaid = 0;
    m_droppedWhenSaid = droppedTotal;
    return line;
}

std::optional<QString> WritabilityReport::written(qint64 droppedTotal) {
    if (!m_said)
        return std::nullopt;
    m_said = false;
    // Drops are counted from the last answer, so each lost row is reported once.
    const qint64 dropped = droppedTotal - m_droppedReported;
    m_droppedReported = droppedTotal;
    m_droppedWhenSaid = droppedTotal;
    if (dropped > 0)
        return QStringLiteral("Registro delle preparazioni di nuovo scrivibile (%1 righe perse)")
            .arg(dropped);
    return QStringLiteral("Registro delle preparazioni di nuovo scrivibile");
}
