// A record whose file was damaged (pages of the samples overwritten, a count that does not match
// the rows) is a failure wherever it is read: the export exits 1 with the reason and leaves no
// file, the window says so instead of drawing part of the run. Values only a hand-made file holds
// (a start at the first instant a 64-bit time can hold, an end at the last) are shown as not
// known, not overflowed.
#include "history/ChartWidget.h"
#include "history/HistoryWindow.h"
#include "tests/history/HistoryTestSupport.h"

#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <functional>
#include <limits>
#include <sqlite3.h>

namespace {

// Overwrites `count` leaf pages from the middle of the samples table with garbage, as a failing
// disk or a stray write would.
void OverwriteSamplePages(const QString& path, int count) {
    qint64 pageSize = 0;
    std::vector<qint64> pages;
    {
        const auto db = SqliteConnection::Open(path, SQLITE_OPEN_READWRITE, nullptr);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec("PRAGMA wal_checkpoint(TRUNCATE)", nullptr));
        pageSize = db->scalar(QStringLiteral("PRAGMA page_size")).value_or(0);
        SqliteStatement leaves = db->prepare(
            QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'samples' AND pagetype = 'leaf' "
                           "ORDER BY pageno"));
        while (leaves.step() == SQLITE_ROW)
            pages.push_back(leaves.int64(0));
    }
    ASSERT_GT(pageSize, 0);
    ASSERT_GT(int(pages.size()), count * 3) << "a run long enough to have pages to spare";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray garbage(int(pageSize), char(0xA5));
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(file.seek((pages[pages.size() / 2 + std::size_t(i)] - 1) * pageSize));
        ASSERT_EQ(file.write(garbage), pageSize);
    }
}

void Execute(const QString& path, const char* sql) {
    const auto db = SqliteConnection::Open(path, SQLITE_OPEN_READWRITE, nullptr);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(sql, nullptr)) << sql;
}

struct DamageCase {
    const char* name;
    std::function<void(const QString&)> damage;
    QString said; // on standard error and in the window
};

void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.name;
}

class Damaged : public History, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(Damaged, AReadErrorIsAFailureNeverAShorterRun) {
    record(QStringLiteral("Lotto rovinato"), 600);
    GetParam().damage(database());

    const QString csv = dir.filePath(QStringLiteral("c.csv"));
    const QString events = dir.filePath(QStringLiteral("e.csv"));
    const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
    const ProgramRun run =
        onRecord({QStringLiteral("export"), QStringLiteral("--preparation"),
                  QStringLiteral("Lotto rovinato"), QStringLiteral("--csv"), csv,
                  QStringLiteral("--events"), events, QStringLiteral("--pdf"), pdf});
    EXPECT_EQ(run.code, 1) << run.err.toStdString();
    const ProgramRun list = onRecord({QStringLiteral("list")});
    EXPECT_EQ(list.code, 0) << "the list is whole: " << list.err.toStdString();

    EXPECT_TRUE(run.err.contains(GetParam().said)) << run.err.toStdString();
    for (const QString& file : {csv, events, pdf})
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();

    HistoryWindow window(database());
    window.findChild<QDateEdit*>(QStringLiteral("dtFrom"))->setDate(QDate(2024, 1, 1));
    ASSERT_EQ(window.findChild<QTableWidget*>(QStringLiteral("tblPreparations"))->rowCount(), 1);
    auto* chart = window.findChild<ChartWidget*>(QStringLiteral("chartRun"));
    EXPECT_TRUE(chart->chart().empty()) << "no part of the run drawn";
    EXPECT_TRUE(chart->message().contains(GetParam().said)) << chart->message().toStdString();
    EXPECT_FALSE(window.findChild<QPushButton*>(QStringLiteral("btnExportCsv"))->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    History, Damaged,
    ::testing::Values(DamageCase{"PagesOfTheSamplesOverwritten",
                                 [](const QString& path) { OverwriteSamplePages(path, 3); },
                                 QStringLiteral("registro danneggiato")},
                      DamageCase{
                          "FewerSamplesThanCounted",
                          [](const QString& path) {
                              Execute(path,
                                      "UPDATE preparations SET sample_count = sample_count + 34");
                          },
                          QStringLiteral("letti 2400 campioni su 2434 registrati")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(History, ExtremeTimesAreShownAsNotKnownNotOverflowed) {
    record(QStringLiteral("Lotto a mano"), 10);
    Execute(database(), "UPDATE preparations SET started_ms = -9223372036854775808, "
                        "ended_ms = 9223372036854775807");
    const ProgramRun list = onRecord({QStringLiteral("list")});
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    const QStringList fields = list.out.trimmed().split(QLatin1Char('\t'));
    ASSERT_EQ(fields.size(), 8) << list.out.toStdString();
    EXPECT_EQ(fields[3], QString()) << "no time before the year 1";
    EXPECT_EQ(fields[4], QString()) << "no duration that does not fit";
    const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
    const ProgramRun exported =
        onRecord({QStringLiteral("export"), QStringLiteral("--preparation"),
                  QStringLiteral("Lotto a mano"), QStringLiteral("--pdf"), pdf});
    ASSERT_EQ(exported.code, 0) << exported.err.toStdString();
    EXPECT_TRUE(pdfText(pdf).contains(QRegularExpression(QStringLiteral("Durata +non nota"))));

    // The chart of samples as far apart as times can be, painted whole and zoomed in.
    std::vector<SampleRow> samples(3);
    samples[0].timeMs = std::numeric_limits<qint64>::min();
    samples[1].timeMs = 0;
    samples[2].timeMs = std::numeric_limits<qint64>::max();
    samples[1].temperature = 1e300;
    const RunChart chart(samples,
                         {EventRow{0, std::numeric_limits<qint64>::max(), EventKind::AlarmRaised,
                                   QStringLiteral("0x0004"), QString(), QString()}},
                         3600);
    QImage image(800, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    chart.paint(painter, QRectF(0, 0, 800, 400), 0, chart.duration(), RunChart::Light());
    chart.paint(painter, QRectF(0, 0, 800, 400), chart.duration() / 2, chart.duration() / 2 + 5,
                RunChart::Light());
}

} // namespace
