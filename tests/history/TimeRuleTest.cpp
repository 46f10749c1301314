// One time rule everywhere: a record made on a computer in one zone and read on one in another
// shows the local time where it was recorded, with that offset stated, in the list, the window,
// the chart's axis and markers, the events, the PDF, the CSV and `calidra-history list`.
#include "history/ChartWidget.h"
#include "history/HistoryWindow.h"
#include "tests/history/HistoryTestSupport.h"

#include <QDateEdit>
#include <QLabel>
#include <QTableWidget>
#include <QTimeZone>

namespace {

struct ZoneCase {
    const char* name;
    QByteArray recordedIn; // the recording computer's zone
    QByteArray readIn;     // the reading computer's
    QString offset;        // as stated: "UTC+01:00"
};

void PrintTo(const ZoneCase& c, std::ostream* out) {
    *out << c.name;
}

class TimeRule : public History, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(TimeRule, TimesAreTheLocalTimeWhereTheRunWasRecorded) {
    // 05:05:04 on the recording computer's clock, in January (no summer time anywhere here).
    const ZoneCase& zone = GetParam();
    m_now = QDateTime(QDate(2024, 1, 15), QTime(5, 5, 4), QTimeZone(zone.recordedIn));
    ASSERT_TRUE(m_now.isValid());
    record(QStringLiteral("Lotto orario"), 30);
    const QString iso = QStringLiteral("2024-01-15T05:05:04.000") + zone.offset.mid(3);

    const ProgramRun list = onRecord({QStringLiteral("list")}, zone.readIn);
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    EXPECT_EQ(list.out.split(QLatin1Char('\t')).value(3), iso) << list.out.toStdString();

    const QString csv = dir.filePath(QStringLiteral("c.csv"));
    const QString events = dir.filePath(QStringLiteral("e.csv"));
    const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
    const ProgramRun exported =
        onRecord({QStringLiteral("export"), QStringLiteral("--preparation"),
                  QStringLiteral("Lotto orario"), QStringLiteral("--csv"), csv,
                  QStringLiteral("--events"), events, QStringLiteral("--pdf"), pdf},
                 zone.readIn);
    ASSERT_EQ(exported.code, 0) << exported.err.toStdString();
    QFile samples(csv);
    ASSERT_TRUE(samples.open(QIODevice::ReadOnly));
    EXPECT_TRUE(samples.readAll().contains(
        (QStringLiteral("\r\n2024-01-15T05:05:04.250") + zone.offset.mid(3) + QLatin1Char(','))
            .toUtf8()));
    QFile journal(events);
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        journal.readAll().contains((QStringLiteral("\r\n") + iso + QLatin1Char(',')).toUtf8()));

    const QString report = pdfText(pdf);
    // The header, the alarm raised at the 21st message and the axis' lines every five seconds.
    for (const QString& expected :
         {QStringLiteral("ora locale ") + zone.offset, QStringLiteral("15/01/2024 05:05:04"),
          QStringLiteral("15/01/2024 05:05:09"), QStringLiteral("05:05:09"),
          QStringLiteral("05:05:29")})
        EXPECT_TRUE(report.contains(expected)) << expected.toStdString() << "\n"
                                               << report.toStdString();
    for (const char* other : {"04:05:", "06:05:"})
        EXPECT_FALSE(report.contains(QLatin1String(other))) << other << "\n"
                                                            << report.toStdString();

    // The window, on a computer set to the reading zone.
    const ScopedTimeZone reading(zone.readIn);
    const qint64 startMs = m_now.addSecs(-30).toMSecsSinceEpoch();
    ASSERT_NE(QDateTime::fromMSecsSinceEpoch(startMs).toString(QStringLiteral("HH:mm:ss")),
              QStringLiteral("05:05:04"))
        << "the reading computer's zone must differ from the recording one's";
    HistoryWindow window(database());
    window.findChild<QDateEdit*>(QStringLiteral("dtFrom"))->setDate(QDate(2024, 1, 1));
    auto* list2 = window.findChild<QTableWidget*>(QStringLiteral("tblPreparations"));
    ASSERT_EQ(list2->rowCount(), 1);
    EXPECT_EQ(list2->item(0, 2)->text(), QStringLiteral("15/01/2024 05:05:04 ") + zone.offset);
    EXPECT_TRUE(window.findChild<QLabel*>(QStringLiteral("lblDetails"))
                    ->text()
                    .contains(QStringLiteral("ora locale ") + zone.offset));
    auto* table = window.findChild<QTableWidget*>(QStringLiteral("tblEvents"));
    ASSERT_GT(table->rowCount(), 0);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("15/01/2024 05:05:04"));
    const auto& markers =
        window.findChild<ChartWidget*>(QStringLiteral("chartRun"))->chart().markers();
    ASSERT_FALSE(markers.empty());
    for (const RunChart::Marker& marker : markers)
        EXPECT_TRUE(marker.text.startsWith(QStringLiteral("05:05:"))) << marker.text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(History, TimeRule,
                         ::testing::Values(ZoneCase{"RecordedInUtcReadInRome", "UTC", "Europe/Rome",
                                                    QStringLiteral("UTC+00:00")},
                                           ZoneCase{"RecordedInRomeReadInUtc", "Europe/Rome", "UTC",
                                                    QStringLiteral("UTC+01:00")},
                                           ZoneCase{"RecordedInNewYorkReadInKathmandu",
                                                    "America/New_York", "Asia/Kathmandu",
                                                    QStringLiteral("UTC-05:00")}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
