// The operator log: timestamps, repeat rule, calls from several threads.
#include "core/OperatorLog.h"

#include "FakeDeviceView.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <thread>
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

TEST(OperatorLogTest, CallsFromManyThreadsAreKeptInOrderAndNoneLost) {
    TestSupport::RecordingLogSink sink;
    OperatorLog log(FixedNow, &sink);
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i)
                log.Logga(QStringLiteral("w%1 %2").arg(t).arg(i));
        });
    }
    for (int i = 0; i < kLines; ++i)
        log.Logga(QStringLiteral("ui %1").arg(i));
    for (auto& w : workers)
        w.join();

    TestSupport::waitUntil([&] { return sink.lines().size() >= (kThreads + 1) * kLines; });

    const QStringList texts = sink.messages();
    ASSERT_EQ(texts.size(), (kThreads + 1) * kLines);
    for (qsizetype i = 1; i < texts.size(); ++i)
        EXPECT_NE(texts.at(i), texts.at(i - 1));
    // Each caller's lines arrive in the order it made them.
    for (int t = 0; t < kThreads; ++t) {
        int expected = 0;
        const QString prefix = QStringLiteral("w%1 ").arg(t);
        for (const QString& text : texts) {
            if (text.startsWith(prefix)) {
                EXPECT_EQ(text, prefix + QString::number(expected++));
            }
        }
        EXPECT_EQ(expected, kLines);
    }
}

} // namespace
