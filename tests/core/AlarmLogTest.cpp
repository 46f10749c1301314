// The alarm bits' operator-log lines: every status message logs the lines of the bits it carries,
// a bit at most once a second, and a bit that flickered meanwhile says how often.
#include "core/AlarmLog.h"

#include "core/OperatorLog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Handed to OperatorLog in place of a time source, so the logged lines do not depend on when the
// test runs.
QDateTime Noon() {
    return QDateTime(QDate(2026, 12, 15), QTime(12, 0, 0));
}

// One status message: its time in milliseconds from the first message, and the code word whose set
// bits are turned into lines.
struct Message {
    qint64 atMs;
    qint32 code;
};

// In case three the bit comes back on at 20 and 40 ms, inside the second that began at 0 ms, so
// only the 0 ms line is written then. At 1100 ms the line is due again and reports those 2
// returns. Case one expects a single line even at 1500 ms: as its name says, the log drops the
// repeat. In case two the three lines alternate, so the repeat a second later is kept. Bits
// 0x0100, 0x0001 and 0x0002 give no line.
TEST(AlarmLog, LinesPerBitAtMostOnceASecond) {
    const struct {
        const char* name;
        std::vector<Message> messages;
        QStringList expected;
    } cases[] = {
        {"one bit that stays: once, the log drops the repeats",
         {{0, 0x0004}, {250, 0x0004}, {1500, 0x0004}},
         {QStringLiteral("Temperatura reattore troppo alta")}},
        {"three bits: their lines in order, again a second later",
         {{0, 0x8044}, {250, 0x8044}, {1000, 0x8044}},
         {QStringLiteral("Temperatura reattore troppo alta"),
          QStringLiteral("Valore temperature non rilevato"),
          QStringLiteral("Rilevato problema nel riscaldatore"),
          QStringLiteral("Temperatura reattore troppo alta"),
          QStringLiteral("Valore temperature non rilevato"),
          QStringLiteral("Rilevato problema nel riscaldatore")}},
        {"a bit toggling with every message: one line a second, with its changes",
         {{0, 0x4000}, {10, 0}, {20, 0x4000}, {30, 0}, {40, 0x4000}, {50, 0}, {1100, 0x4000}},
         {QStringLiteral("ARRESTO DI EMERGENZA!!!"),
          QStringLiteral("ARRESTO DI EMERGENZA!!! (2 cambi)")}},
        {"a steady bit beside a flickering one keeps its own pace",
         {{0, 0x0044}, {10, 0x0004}, {20, 0x0044}, {1000, 0x0044}},
         {QStringLiteral("Temperatura reattore troppo alta"),
          QStringLiteral("Rilevato problema nel riscaldatore"),
          QStringLiteral("Temperatura reattore troppo alta"),
          QStringLiteral("Rilevato problema nel riscaldatore (1 cambi)")}},
        {"bits without a meaning are ignored", {{0, 0x0100}, {10, 0x0003}}, {}},
    };
    // Each case gets its own sink, log and AlarmLog, so no per-bit timing carries over from one
    // case to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::RecordingLogSink sink;
        OperatorLog log(Noon, &sink);
        AlarmLog alarms(log);
        // The first message is compared with no bits set, and each later one with the code before
        // it; this is how show tells which bits changed.
        qint32 before = 0;
        for (const Message& m : c.messages) {
            alarms.show(before, m.code, m.atMs);
            before = m.code;
        }
        EXPECT_EQ(sink.messages(), c.expected);
    }
}

} // namespace
