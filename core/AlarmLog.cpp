/*
 * Turns each status message's alarm code into operator-log lines, keeping for each bit the time of
 * its last line and the risings held back since then.
 */
#include "core/AlarmLog.h"

#include "core/AlarmBits.h"
#include "core/OperatorLog.h"

AlarmLog::AlarmLog(OperatorLog& log)
    : m_log(log) {}

void AlarmLog::show(qint32 before, qint32 code, qint64 nowMs) {
    std::size_t i = 0;
    for (const AlarmBit& alarm : AlarmBits()) {
        // Indexed in step with AlarmBits, so the index advances before any continue.
        Held& held = m_bits[i++];
        if (!(code & alarm.bit))
            continue;
        const bool rose = !(before & alarm.bit);
        if (held.lastMs != std::numeric_limits<qint64>::min() &&
            nowMs - held.lastMs < kMinimumGapMs && nowMs >= held.lastMs) {
            if (rose)
                ++held.changes;
            continue;
        }
        QString line = QString::fromUtf8(alarm.label);
        if (held.changes > 0)
            line += QStringLiteral(" (%1 cambi)").arg(held.changes);
        held = Held{nowMs, 0};
        m_log.Logga(line);
    }
}
