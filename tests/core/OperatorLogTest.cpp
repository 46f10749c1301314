// The operator log: timestamps and the repeat rule.
#include "core/OperatorLog.h"

#include "FakeDeviceView.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// A clock that always returns the same instant, passed to OperatorLog as its time source so the
// expected timestamp text can be written out exactly.
QDateTime FixedNow() {
    return QDateTime(QDate(2026, 12, 15), QTime(9, 5, 3));
}

TEST(OperatorLogTest, LineHasItalianTimestamp) {
    TestSupport::RecordingLogSink sink;
    OperatorLog log(FixedNow, &sink);
    log.Logga(QStringLiteral("Avvio"));
    // A line is the timestamp, " - ", then the message. The timestamp is an Italian weekday
    // abbreviation and then dd/MM/yyyy HH:mm:ss. The second check shows "dom" and the zero padding
    // on day, month, hour and seconds.
    EXPECT_EQ(sink.lines(), QStringList{QStringLiteral("mar 15/12/2026 09:05:03 - Avvio")});
    EXPECT_EQ(OperatorLog::FormatTimestamp(QDateTime(QDate(2024, 4, 7), QTime(23, 0, 9))),
              QStringLiteral("dom 07/04/2024 23:00:09"));
}

TEST(OperatorLogTest, OnlyConsecutiveRepeatsAreDropped) {
    TestSupport::RecordingLogSink sink;
    OperatorLog log(FixedNow, &sink);
    // Trace: "" yields nothing and the second "A" is dropped. "A" after "B" is kept because only
    // the message just before counts. The match is case-sensitive, so "a" is kept and the second
    // "a" is dropped.
    for (const char* text : {"", "A", "A", "B", "A", "a", "a"})
        log.Logga(QString::fromLatin1(text));
    EXPECT_EQ(sink.messages(), (QStringList{QStringLiteral("A"), QStringLiteral("B"),
                                            QStringLiteral("A"), QStringLiteral("a")}));
    // After the run, oldlog() holds "a", the last text given.
    EXPECT_EQ(log.oldlog(), QStringLiteral("a"));
}

// A name from the network or the operator is one line in the panel, whatever it holds.
TEST(OperatorLogTest, ControlCharactersAreShownAsVisibleEscapes) {
    TestSupport::RecordingLogSink sink;
    OperatorLog log(FixedNow, &sink);
    // The CR, LF and escape character reach the sink as the two-character escapes \r, \n and \x1b,
    // so the message stays on one line.
    log.Logga(QStringLiteral("Nome preparazione \"Lotto9\r\nSent=STOP\x1b[2J\""));
    // An embedded NUL is written as \x00 with two hex digits, so the "1" after it reads as plain
    // text.
    log.Logga(QStringLiteral("Connesso a R") + QChar(0) + QStringLiteral("1 10.0.0.1"));
    EXPECT_EQ(sink.messages(),
              (QStringList{QStringLiteral(R"(Nome preparazione "Lotto9\r\nSent=STOP\x1b[2J")"),
                           QStringLiteral(R"(Connesso a R\x001 10.0.0.1)")}));
}

} // namespace
