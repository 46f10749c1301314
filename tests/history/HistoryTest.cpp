// The history program against a real record: the command line's list and exports with their exit
// codes, the PDF's text read back with pdftotext, and the window showing a long run.
#include "history/ChartWidget.h"
#include "history/HistoryWindow.h"
#include "tests/history/HistoryTestSupport.h"

#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

namespace {

// Two preparations are recorded one after the other. The fixture's clock keeps running between
// them, so "Lotto 2" starts later and is the newer one.
TEST_F(History, ListsThePreparationsNewestFirstTabSeparated) {
    record(QStringLiteral("Lotto 1"), 10);
    record(QStringLiteral("Lotto 2"), 20);
    const ProgramRun run = onRecord({QStringLiteral("list")});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // SkipEmptyParts drops the empty piece after the final newline, so the count is exactly one
    // line per preparation.
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    // The first line must be "Lotto 2", because the list puts the newest first.
    const QStringList newest = lines.first().split(QLatin1Char('\t'));
    ASSERT_EQ(newest.size(), 8);
    EXPECT_EQ(newest[1], QStringLiteral("Lotto 2"));
    EXPECT_EQ(newest[2], QStringLiteral("R1"));
    // Field 4 holds 20, the length given to record(): 80 statuses at 250 ms apart.
    EXPECT_EQ(newest[4], QStringLiteral("20"));
    EXPECT_EQ(newest[6], QStringLiteral("1"));
    // record() always ends with the operator's STOP, so the outcome reads "stopped".
    EXPECT_EQ(newest[7], QStringLiteral("stopped"));
}

// One preparation of 30 s is exported to samples CSV, events CSV and PDF in one run. --from
// 2024-05-01 keeps it in range, since the fixture's clock starts on 2 May 2024.
TEST_F(History, ExportWritesCsvEventsAndAReadablePdf) {
    record(QStringLiteral("Lotto 7"), 30);
    const QString csv = dir.filePath(QStringLiteral("c.csv"));
    const QString events = dir.filePath(QStringLiteral("e.csv"));
    const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
    const ProgramRun run = onRecord(
        {QStringLiteral("export"), QStringLiteral("--preparation"), QStringLiteral("Lotto 7"),
         QStringLiteral("--from"), QStringLiteral("2024-05-01"), QStringLiteral("--csv"), csv,
         QStringLiteral("--events"), events, QStringLiteral("--pdf"), pdf});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    QFile samples(csv);
    ASSERT_TRUE(samples.open(QIODevice::ReadOnly));
    // 30 s at 4 messages a second gives 120 sample rows. Each line ends in CRLF, so 121 line ends
    // means one line more than the samples.
    EXPECT_EQ(samples.readAll().count("\r\n"), 121);

    QProcess text;
    // "-layout" keeps the PDF's columns on one text line, and "-" sends the text to standard
    // output.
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
                                 "Temperatura reattore troppo alta",
                                 "Comandi dell'operatore",
                                 "RUN",
                                 "STOP",
                                 "operatore",
                                 "Pagina 1 di 1"})
        EXPECT_TRUE(report.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                  << report.toStdString();
}

// What the console did not know when it recorded is said so in the report and the window, never
// printed as 0.0 °C for 00:00:00.
TEST_F(History, WhatWasNotKnownIsSaidSo) {
    // Only the device name is set. Every other field of the context keeps PreparationContext's
    // defaults.
    PreparationContext unknown;
    unknown.deviceName = QStringLiteral("R1");
    record(QStringLiteral("Lotto ignoto"), 5, unknown);
    const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
    const ProgramRun run = onRecord({QStringLiteral("export"), QStringLiteral("--preparation"),
                                     QStringLiteral("Lotto ignoto"), QStringLiteral("--pdf"), pdf});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QString report = pdfText(pdf);
    // The " +" in each pattern lets any run of spaces that -layout puts between the label and its
    // value match.
    for (const char* expected : {"Firmware +non noto", "Fase 1 +non noto", "Fase 2 +non noto"})
        EXPECT_TRUE(report.contains(QRegularExpression(QLatin1String(expected))))
            << expected << "\n"
            << report.toStdString();
    // No phase may be printed as a zero temperature, which is what unset defaults would give.
    EXPECT_FALSE(report.contains(QStringLiteral("0.0 °C per"))) << report.toStdString();

    // The window reads the same record. With --from moved back to 2024, the preparation falls in
    // its date range.
    HistoryWindow window(database());
    // The label is checked right after setDate without running the event loop. This relies on the
    // window reloading and showing the details as the date changes.
    window.findChild<QDateEdit*>(QStringLiteral("dtFrom"))->setDate(QDate(2024, 1, 1));
    EXPECT_TRUE(window.findChild<QLabel*>(QStringLiteral("lblDetails"))
                    ->text()
                    .contains(QStringLiteral("Firmware non noto · Fase 1 non noto")));
}

// The command line as a terminal without a display runs it: options before or after the command,
// "--option=value", and an exit status for every way it can go.
TEST_F(History, TheCommandLineNeedsNoDisplayAndSaysWhatWentWrong) {
    // Three runs share "Lotto 7", so they get ids 1 to 3, and "Lotto 8" gets id 4. The
    // "--preparation=2" case below picks one of them by id.
    for (int i = 0; i < 3; ++i) // one name for three runs
        record(QStringLiteral("Lotto 7"), 2);
    record(QStringLiteral("Lotto 8"), 2);
    const QString db = database();
    const QString out = dir.filePath(QStringLiteral("x.csv"));
    const QString pdf = dir.filePath(QStringLiteral("x.pdf"));
    const QString none = dir.filePath(QStringLiteral("none.sqlite"));
    const QString usage = QStringLiteral("Uso: calidra-history");
    // An empty expected string always passes, because QString::contains of an empty string is
    // true.
    struct Case {
        QStringList arguments;
        int code;
        QString out; // found on standard output
        QString err; // found on standard error
    };
    // One-letter names keep the table rows short.
    const QString D = QStringLiteral("--database");
    const QString P = QStringLiteral("--preparation");
    const QString E = QStringLiteral("export");
    // The exit codes are 0 on success and 2 for a wrong command line. Code 2 also covers a bad
    // date, an unknown name, a range that excludes the name, and a name that is ambiguous. Code 1
    // covers an output path that cannot be written and a database file that does not exist.
    const Case cases[] = {
        {{D, db, QStringLiteral("list")}, 0, QStringLiteral("Lotto 8\tR1"), QString()},
        {{QStringLiteral("list"), D, db}, 0, QStringLiteral("Lotto 8\tR1"), QString()},
        {{QStringLiteral("list"), QStringLiteral("--database=") + db},
         0,
         QStringLiteral("Lotto 7"),
         QString()},
        {{QStringLiteral("bogus")}, 2, QString(), usage},
        {{D, db, QStringLiteral("bogus")}, 2, QString(), QStringLiteral("comando sconosciuto")},
        {{D, db, QStringLiteral("list"), QStringLiteral("--bogus")}, 2, QString(), usage},
        {{D, db, QStringLiteral("list"), QStringLiteral("--csv"), out}, 2, QString(), usage},
        {{D, db, QStringLiteral("list"), QStringLiteral("extra")}, 2, QString(), usage},
        {{D, db, E, P}, 2, QString(), QStringLiteral("manca il valore di --preparation")},
        {{D, db, E, P, QStringLiteral("Lotto 8")}, 2, QString(), QStringLiteral("--csv")},
        {{D, db, E, P, QStringLiteral("Lotto 8"), QStringLiteral("--from"), QStringLiteral("ieri"),
          QStringLiteral("--csv"), out},
         2,
         QString(),
         QStringLiteral("AAAA-MM-GG")},
        {{D, db, E, P, QStringLiteral("Nessuno"), QStringLiteral("--csv"), out},
         2,
         QString(),
         QStringLiteral("non trovata")},
        {{D, db, E, P, QStringLiteral("Lotto 8"), QStringLiteral("--from"),
          QStringLiteral("2030-01-01"), QStringLiteral("--csv"), out},
         2,
         QString(),
         QStringLiteral("non trovata")},
        {{D, db, E, P, QStringLiteral("Lotto 7"), QStringLiteral("--csv"), out},
         2,
         QString(),
         QStringLiteral("3 preparazioni si chiamano \"Lotto 7\"")},
        {{D, db, E, P, QStringLiteral("Lotto 8"), QStringLiteral("--csv"),
          QStringLiteral("/nonexistent/dir/x.csv")},
         1,
         QString(),
         QStringLiteral("/nonexistent/dir/x.csv")},
        {{E, QStringLiteral("--preparation=2"), QStringLiteral("--csv=") + out, D, db},
         0,
         QString(),
         QString()},
        {{D, db, E, P, QStringLiteral("Lotto 8"), QStringLiteral("--pdf"), pdf},
         0,
         QString(),
         QString()},
        {{D, none, QStringLiteral("list")}, 1, QString(), QStringLiteral("registro assente")},
        {{QStringLiteral("--help")}, 0, QStringLiteral("--preparation NOME|ID"), QString()},
        {{QStringLiteral("--version")}, 0, QStringLiteral("calidra-history "), QString()},
    };
    // history() is used instead of onRecord(), so each case gives --database itself, or leaves it
    // out.
    for (const Case& c : cases) {
        const ProgramRun run = history(c.arguments);
        // The argument list is joined into one string so a failure message shows which case broke.
        const std::string what = c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.code, c.code) << what << "\n" << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(c.out)) << what << "\n" << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(c.err)) << what << "\n" << run.err.toStdString();
        // Every failing run must prefix its message with the program's name.
        if (c.code != 0) {
            EXPECT_TRUE(run.err.startsWith(QStringLiteral("calidra-history: ")))
                << what << "\n"
                << run.err.toStdString();
        }
    }
    // The three runs of one name are listed by id, and each can be chosen by it.
    const ProgramRun ambiguous =
        history({D, db, E, P, QStringLiteral("Lotto 7"), QStringLiteral("--csv"), out});
    // In the ambiguous-name message, each id starts a line, indented two spaces and followed by a
    // tab.
    for (const char* id : {"\n  1\t", "\n  2\t", "\n  3\t"})
        EXPECT_TRUE(ambiguous.err.contains(QLatin1String(id))) << ambiguous.err.toStdString();
    // The "--pdf" case above must have written a non-empty file.
    EXPECT_TRUE(QFileInfo(pdf).size() > 0);
}

// 12 h at 4 messages a second is 172 800 statuses. record() flushes the recorder every 20 000 of
// them.
TEST_F(History, TheWindowShowsATwelveHourRunQuickly) {
    record(QStringLiteral("Lungo"), 12 * 3600);
    // The -wal file is counted too, since rows not yet checkpointed live there.
    const qint64 bytes =
        QFileInfo(database()).size() + QFileInfo(database() + QStringLiteral("-wal")).size();
    std::cout << "[ info ] record of 12 hours at 4 messages/s: " << bytes << " bytes, "
              << bytes / 12 << " bytes per hour" << std::endl;
    // A short run is recorded afterwards, so the long one is not the newest.
    record(QStringLiteral("Breve"), 5);
    QElapsedTimer opened;
    opened.start();
    HistoryWindow window(database());
    window.resize(1280, 800);
    window.show();
    auto* list = window.findChild<QTableWidget*>(QStringLiteral("tblPreparations"));
    ASSERT_NE(list, nullptr);
    // The window's default range ends today, so a record from 2024 lists nothing until dtFrom
    // moves back.
    ASSERT_EQ(list->rowCount(), 0) << "the default dates end today; the record is from 2024";
    window.findChild<QDateEdit*>(QStringLiteral("dtFrom"))->setDate(QDate(2024, 1, 1));
    ASSERT_EQ(list->rowCount(), 2);
    // Row 0 is the newest, "Breve".
    EXPECT_EQ(list->item(0, 0)->text(), QStringLiteral("Breve"));
    // Row 1 is therefore the 12-hour run.
    window.select(1);
    auto* chart = window.findChild<ChartWidget*>(QStringLiteral("chartRun"));
    ASSERT_NE(chart, nullptr);
    // repaint() paints at once, so the elapsed time includes drawing the whole chart.
    chart->repaint();
    std::cout << "[ info ] window with a 12-hour run: " << opened.elapsed() << " ms" << std::endl;
    // 43 200 s, allowing 2 s for where the first and last samples fall.
    EXPECT_NEAR(chart->chart().duration(), 12 * 3600, 2);
    // record() writes RUN, an alarm raised and cleared, and STOP, so more than three rows are
    // expected.
    EXPECT_GT(window.findChild<QTableWidget*>(QStringLiteral("tblEvents"))->rowCount(), 3);
    window.findChild<QLineEdit*>(QStringLiteral("txtFilter"))->setText(QStringLiteral("lun"));
    // "lun" matches "Lungo" despite the capital L, and does not match "Breve". The filter
    // therefore ignores case.
    EXPECT_EQ(list->rowCount(), 1);
}

// A preparation still being recorded is read again while it is shown: what the console writes
// meanwhile (samples and events) appears without choosing the preparation again.
TEST_F(History, ARunningPreparationIsReadAgainWhileShown) {
    // The recorder and feed live for the whole test and no STOP is sent, so the preparation stays
    // open.
    Recorder recorder(config, {});
    PreparationFeed feed(recorder, [this] { return m_now.toMSecsSinceEpoch(); });
    feed.device(KnownContext());
    feed.named(QStringLiteral("In corso"));
    feed.command(QStringLiteral("RUN"), CommandOrigin::Operator);
    // Each second sends 4 statuses 250 ms apart, with the temperature rising 0.25 °C each. drain()
    // then writes them so the window can read them.
    auto run = [&](int seconds) {
        for (int i = 0; i < seconds * 4; ++i) {
            m_now = m_now.addMSecs(250);
            feed.status(Status(true, 1, 20.0f + float(i) / 4));
        }
        recorder.drain();
    };
    // This writes 40 statuses, so the chart spans (40 − 1) × 0.25 = 9.75 s from first to last
    // sample.
    run(10);

    HistoryWindow window(database());
    // The window rereads every 20 ms, so the waits below end quickly.
    window.setRefreshInterval(20);
    window.findChild<QDateEdit*>(QStringLiteral("dtFrom"))->setDate(QDate(2024, 1, 1));
    window.resize(1280, 800);
    window.show();
    // Only one preparation is in range, and the window selects it without being asked.
    ASSERT_TRUE(window.selected());
    ASSERT_EQ(window.selected()->name, QStringLiteral("In corso"));
    auto* chart = window.findChild<ChartWidget*>(QStringLiteral("chartRun"));
    auto* events = window.findChild<QTableWidget*>(QStringLiteral("tblEvents"));
    EXPECT_NEAR(chart->chart().duration(), 9.75, 0.01);
    const int eventsBefore = events->rowCount();

    // Twenty more seconds make 120 statuses, so the span becomes (120 − 1) × 0.25 = 29.75 s, above
    // the 29.5 waited for.
    run(20);
    // The alarm adds exactly one row to the events table.
    feed.alarm(0x0004, true);
    recorder.drain();
    // waitUntil keeps the event loop running, which lets the refresh timer fire.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return chart->chart().duration() > 29.5; }))
        << chart->chart().duration();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return events->rowCount() == eventsBefore + 1; }))
        << events->rowCount();
    EXPECT_EQ(events->item(events->rowCount() - 1, 2)->text(),
              QStringLiteral("Temperatura reattore troppo alta"));
    // The reread keeps the same preparation selected.
    EXPECT_EQ(window.selected()->name, QStringLiteral("In corso"));
}

} // namespace
