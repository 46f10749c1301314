#pragma once

#include <QByteArray>
#include <QtGlobal>

// The load the benchmarks feed the console: a running procedure's status messages, each one
// different from the one before (the temperature and the time left move), so the decoder never
// skips one as a repeat. Message `index` is the same text in every benchmark and every run.
class StatusFeed final {
public:
    static constexpr int kLength = 30;
    // Long enough for every time left the feed sends: the ring always has a duration to divide by.
    static constexpr int kPhaseSeconds = 86399;

    // "#R 1 TTT.T 110.0 SSSSS H1 0000": running, phase 1, heating and stirring, no alarm.
    static QByteArray Message(quint64 index);
    // The same text written into `out` (kLength bytes, no terminator): the senders' hot path.
    static void Write(quint64 index, char* out);
    // The phase parameters the device sends before its status: both phases kPhaseSeconds long.
    static QByteArray PhaseParameters();
};
