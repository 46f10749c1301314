// The operator log: timestamps and the repeat rule.
#include "core/OperatorLog.h"

#include "FakeDeviceView.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

QDateTime FixedNow() {
    return QDateTime(QDate(2026, 12, 15), QTime(9, 5, 3));
}

TEST(OperatorLogTest, LineHasItalianTimestamp) {
    TestSupport::RecordingLogSink sink;
    OperatorLog log(FixedNow, &sink);
    log.Logga(QStringLiteral("Avvio"));
    EXPECT_EQ(sink.lines(), QStringList{QStringLiteral("mar 15/12/2026 09:05:03 - Avvio")});
    EXPECT_EQ(OperatorLog::FormatTimestamp(QDateTime(QDate(2024, 4, 7), QTime(23, 0, 9))),
              QStringLiteral("dom 07/04/2024 23:00:09"));
}

TEST(OperatorLogTest, OnlyConsecutiveRepeatsAreDropped) {
    TestSupport::RecordingLogSink sink;
    OperatorLog log(FixedNow, &sink);
    for (const char* text : {"", "A", "A", "B", "A", "a", "a"})
        log.Logga(QString::fromLatin1(text));
    EXPECT_EQ(sink.messages(), (QStringList{QStringLiteral("A"), QStringLiteral("B"),
                                            QStringLiteral("A"), QStringLiteral("a")}));
    EXPECT_EQ(log.oldlog(), QStringLiteral("a"));
}

} // namespace
