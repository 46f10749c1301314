// The history program against a real record: the command line's list and exports with their exit
// codes, the PDF's text read back with pdftotext, and the window showing a long run.
#include "history/ChartWidget.h"
#include "history/HistoryWindow.h"
#include "record/RecordReader.h"
#include "record/RecordSchema.h"
#include "record/Recorder.h"
#include "tests/record/RecordTestSupport.h"
#include "tests/support/PreparationFeed.h"
#include "tests/support/TestSupport.h"

#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

namespace {

struct ProgramRun {
    int code = -1;
    QString out;
    QString err;
};

class History : public ::testing::Test {
protected:
    History() {
        config.documentsDir = dir.filePath(QStringLiteral("docs"));
        config.now = [this] { return m_now; };
    }

    // A preparation of `seconds` at 4 messages a second, with an alarm and a stop.
    void record(const QString& name, int seconds) {
        PreparationContext context;
        context.deviceName = QStringLiteral("R1");
        context.deviceAddress = QStringLiteral("10.0.0.7");
        context.firmware = QStringLiteral("FW-2.1");
        context.setPoint1 = 60;
        context.duration1 = 600;
        context.setPoint2 = 80;
        context.duration2 = 900;
        Recorder recorder(config, {});
        PreparationFeed feed(recorder, [this] { return m_now.toMSecsSinceEpoch(); });
        feed.device(context);
        feed.named(name);
        feed.command(QStringLiteral("RUN"), CommandOrigin::Operator);
        for (int i = 0; i < seconds * 4; ++i) {
            m_now = m_now.addMSecs(250);
            feed.status(Status(true, i < seconds * 2 ? 1 : 2, 20.0f + float(i % 400) / 10));
            if (i == 20)
                feed.alarm(0x0004, true);
            if (i == 40)
                feed.alarm(0x0004, false);
            if (i % 20000 == 0)
                recorder.flush();
        }
        feed.command(QStringLiteral("STOP"), CommandOrigin::Operator);
        recorder.drain();
    }

    ProgramRun history(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral(CALIDRA_HISTORY_BINARY),
                      QStringList{QStringLiteral("--database"), database()} + arguments);
        ProgramRun run;
        if (!process.waitForFinished(60000))
            return run;
        run.code = process.exitCode();
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }
    QString database() const { return RecordSchema::DatabasePath(config.documentsDir); }

    QTemporaryDir dir;
    ConsoleConfig config;
    QDateTime m_now = QDateTime(QDate(2024, 5, 2), QTime(9, 0, 0));
};

TEST_F(History, ListsThePreparationsNewestFirstTabSeparated) {
    record(QStringLiteral("Lotto 1"), 10);
    record(QStringLiteral("Lotto 2"), 20);
    const ProgramRun run = history({QStringLiteral("list")});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QStringList newest = lines.first().split(QLatin1Char('\t'));
    ASSERT_EQ(newest.size(), 8);
    EXPECT_EQ(newest[1], QStringLiteral("Lotto 2"));
    EXPECT_EQ(newest[2], QStringLiteral("R1"));
    EXPECT_EQ(newest[4], QStringLiteral("20"));
    EXPECT_EQ(newest[6], QStringLiteral("1"));
    EXPECT_EQ(newest[7], QStringLiteral("stopped"));
}

TEST_F(History, ExportWritesCsvEventsAndAReadablePdf) {
    record(QStringLiteral("Lotto 7"), 30);
    const QString csv = dir.filePath(QStringLiteral("c.csv"));
    const QString events = dir.filePath(QStringLiteral("e.csv"));
    const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
    const ProgramRun run = history(
        {QStringLiteral("export"), QStringLiteral("--preparation"), QStringLiteral("Lotto 7"),
         QStringLiteral("--from"), QStringLiteral("2024-05-01"), QStringLiteral("--csv"), csv,
         QStringLiteral("--events"), events, QStringLiteral("--pdf"), pdf});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    QFile samples(csv);
    ASSERT_TRUE(samples.open(QIODevice::ReadOnly));
    EXPECT_EQ(samples.readAll().count("\r\n"), 121);

    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString report = QString::fromUtf8(text.readAllStandardOutput());
    for (const char* expected : {"Rapporto di preparazione: Lotto 7",
                                 "Dispositivo",
                                 "R1 10.0.0.7",
                                 "FW-2.1",
                                 "Inizio",
                                 "02/05/2024 09:00:00",
                                 "Durata",
                                 "0 h 00 min 30 s",
                                 "Esito",
                                 "fermata",
                                 "60.0 °C per 00:10:00",
                                 "Registro degli allarmi",
                                 "Allarme attivo",
                                 "Allarme rientrato",
                                 "0x0004",
                                 "Comandi dell'operatore",
                                 "RUN",
                                 "STOP",
                                 "operatore",
                                 "Pagina 1 di 1"})
        EXPECT_TRUE(report.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                  << report.toStdString();
}

TEST_F(History, ExitCodesSayWhatWentWrong) {
    record(QStringLiteral("Lotto 7"), 2);
    const QString out = dir.filePath(QStringLiteral("x.csv"));
    struct Case {
        QStringList arguments;
        int code;
    };
    const Case cases[] = {
        {{QStringLiteral("export"), QStringLiteral("--preparation"), QStringLiteral("Nessuno"),
          QStringLiteral("--csv"), out},
         2},
        {{QStringLiteral("export"), QStringLiteral("--preparation"), QStringLiteral("Lotto 7"),
          QStringLiteral("--from"), QStringLiteral("2030-01-01"), QStringLiteral("--csv"), out},
         2},
        {{QStringLiteral("export"), QStringLiteral("--preparation"), QStringLiteral("Lotto 7")}, 1},
        {{QStringLiteral("export"), QStringLiteral("--preparation"), QStringLiteral("Lotto 7"),
          QStringLiteral("--csv"), QStringLiteral("/nonexistent/dir/x.csv")},
         1},
        {{QStringLiteral("export"), QStringLiteral("--preparation"), QStringLiteral("Lotto 7"),
          QStringLiteral("--from"), QStringLiteral("ieri"), QStringLiteral("--csv"), out},
         1},
        {{QStringLiteral("export"), QStringLiteral("--preparation"), QStringLiteral("1"),
          QStringLiteral("--csv"), out},
         0},
    };
    for (const Case& c : cases) {
        const ProgramRun run = history(c.arguments);
        EXPECT_EQ(run.code, c.code) << c.arguments.join(QLatin1Char(' ')).toStdString();
        if (c.code != 0) {
            EXPECT_TRUE(run.err.contains(QStringLiteral("calidra-history: ")))
                << run.err.toStdString();
        }
    }
    QProcess process;
    process.start(QStringLiteral(CALIDRA_HISTORY_BINARY),
                  {QStringLiteral("--database"), dir.filePath(QStringLiteral("none.sqlite")),
                   QStringLiteral("list")});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 1);
}

TEST_F(History, TheWindowShowsATwelveHourRunQuickly) {
    record(QStringLiteral("Lungo"), 12 * 3600);
    const qint64 bytes =
        QFileInfo(database()).size() + QFileInfo(database() + QStringLiteral("-wal")).size();
    std::cout << "[ info ] record of 12 hours at 4 messages/s: " << bytes << " bytes, "
              << bytes / 12 << " bytes per hour" << std::endl;
    record(QStringLiteral("Breve"), 5);
    QElapsedTimer opened;
    opened.start();
    HistoryWindow window(database());
    window.resize(1280, 800);
    window.show();
    auto* list = window.findChild<QTableWidget*>(QStringLiteral("tblPreparations"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rowCount(), 0) << "the default dates end today; the record is from 2024";
    window.findChild<QDateEdit*>(QStringLiteral("dtFrom"))->setDate(QDate(2024, 1, 1));
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->item(0, 0)->text(), QStringLiteral("Breve"));
    window.select(1);
    auto* chart = window.findChild<ChartWidget*>(QStringLiteral("chartRun"));
    ASSERT_NE(chart, nullptr);
    chart->repaint();
    std::cout << "[ info ] window with a 12-hour run: " << opened.elapsed() << " ms" << std::endl;
    EXPECT_NEAR(chart->chart().duration(), 12 * 3600, 2);
    EXPECT_GT(window.findChild<QTableWidget*>(QStringLiteral("tblEvents"))->rowCount(), 3);
    window.findChild<QLineEdit*>(QStringLiteral("txtFilter"))->setText(QStringLiteral("lun"));
    EXPECT_EQ(list->rowCount(), 1);
}

} // namespace
