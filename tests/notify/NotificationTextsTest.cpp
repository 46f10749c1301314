// The notifications' texts as plain functions: the outcome in the record's words, and a damaged
// record's times told without overflow (UBSan would stop here).
#include "notify/NotificationTexts.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(NotificationTextsTest, AnOutcomeIsToldInTheRecordsWords) {
    const struct {
        const char* outcome;
        const char* text;
    } cases[] = {
        {"completed", "completata"},
        {"stopped", "fermata"},
        {"emergency_stopped", "arresto di emergenza"},
        {"device_lost", "dispositivo perso"},
        {"console_closed", "console chiusa"},
        {"renamed", "rinominata"},
        {"interrupted", "interrotta"},
    };
    const NotificationTexts texts(QStringLiteral("http://r1:8080/"));
    for (const auto& c : cases) {
        Events::PreparationEnded ended;
        ended.name = QStringLiteral("Lotto 7");
        ended.outcome = QString::fromLatin1(c.outcome);
        ended.startedMs = 1000;
        const Notification n = texts.preparationEnded(QStringLiteral("R1"), ended, 61'000);
        EXPECT_EQ(n.title,
                  QStringLiteral("R1: preparazione \"Lotto 7\" ") + QString::fromUtf8(c.text));
        EXPECT_EQ(n.details.value(QStringLiteral("outcome_text")).toString(),
                  QString::fromUtf8(c.text));
        EXPECT_TRUE(n.text.contains(QStringLiteral("Durata: 1 min 00 s"))) << c.outcome;
    }
}

TEST(NotificationTextsTest, ADamagedStartIsNoDuration) {
    const NotificationTexts texts{QString()};
    for (const qint64 started :
         {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()}) {
        Events::PreparationEnded ended;
        ended.name = QStringLiteral("Lotto 7");
        ended.outcome = QStringLiteral("interrupted");
        ended.startedMs = started;
        const Notification n = texts.preparationEnded(QStringLiteral("R1"), ended, 0);
        EXPECT_TRUE(n.text.contains(QStringLiteral("Durata: 0 s"))) << n.text.toStdString();
        EXPECT_EQ(n.details.value(QStringLiteral("duration_seconds")).toInteger(), 0);
    }
}

} // namespace
