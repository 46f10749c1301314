#pragma once

#include <QtGlobal>
#include <array>
#include <limits>

class OperatorLog;

// The operator-log lines of the alarm bits. Every status message logs the line of each bit it
// carries, in the order of AlarmBits (the log drops a line equal to the one before it), but a bit
// gets at most one line a second: a bit that flickers with every message would otherwise write
// lines as fast as the device talks and push everything else out of the log. When a bit rose
// again while its line was held back, its next line says how often: "(N cambi)". UI thread only.
class AlarmLog final {
public:
    explicit AlarmLog(OperatorLog& log);

    // The status message's alarm code `code`, after `before`, at `nowMs`.
    void show(qint32 before, qint32 code, qint64 nowMs);

    static constexpr qint64 kMinimumGapMs = 1000;

private:
    struct Held {
        qint64 lastMs = std::numeric_limits<qint64>::min();
        int changes = 0; // risings held back since the last line
    };

    OperatorLog& m_log;
    std::array<Held, 4> m_bits{};
};
