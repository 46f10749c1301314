// Notes on a preparation, from the history window (a double click on the chart) and from the
// command line, stored with their author and carried through to the events table, the events CSV
// and the PDF; a finished preparation keeps everything else as it was. The PDF lists who gave
// commands and wrote notes, ends with signature lines and prints the record's fingerprint.
#include "history/ChartWidget.h"
#include "history/HistoryWindow.h"
#include "record/CsvExport.h"
#include "record/OperatorName.h"
#include "record/RecordChain.h"
#include "tests/history/HistoryTestSupport.h"

#include <QApplication>
#include <QDateEdit>
#include <QInputDialog>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>

namespace {

// Returns an empty string when the file cannot be opened.
QString ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The modal dialog the window opens, answered as a person would: `text` typed, then OK.
void AnswerNextInput(const QString& text) {
    // A zero timer runs once the event loop is reached. That includes a loop run while a dialog
    // opened by the click is showing.
    QTimer::singleShot(0, [text] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            // With no input dialog yet, the answer queues itself again. It keeps retrying with no
            // limit until a dialog appears.
            AnswerNextInput(text); // not shown yet
            return;
        }
        dialog->setTextValue(text);
        dialog->accept();
    });
}

// One finished preparation gets a note from the command line and one from the window. Both must
// then reach the table, chart, CSV and PDF.
TEST_F(History, NotesFromTheWindowAndTheCommandLineReachTheCsvAndThePdf) {
    // recordLinked() drains once per simulated second and ends with STOP.
    recordLinked(QStringLiteral("Lotto 7"), 30);
    // The first preparation in an empty record has id 1.
    const auto before = RecordReader(database()).preparation(1);
    ASSERT_TRUE(before);
    ASSERT_EQ(before->outcome, Outcome::Stopped) << "a finished preparation";

    // From the command line, at 09:00:20 where the run was recorded.
    const ProgramRun cli = onRecord({QStringLiteral("note"), QStringLiteral("--preparation"),
                                     QStringLiteral("Lotto 7"), QStringLiteral("--at"),
                                     QStringLiteral("2024-05-02T09:00:20"),
                                     QStringLiteral("=Aggiunto catalizzatore")});
    // The note's text starts with '='. The CSV checks below show how such a cell is written.
    ASSERT_EQ(cli.code, 0) << cli.err.toStdString();
    // The command line repeats the note's time in day/month/year form.
    EXPECT_TRUE(cli.out.contains(QStringLiteral("02/05/2024 09:00:20"))) << cli.out.toStdString();

    // From the window: a double click on the chart's middle asks for the text.
    {
        // The window lives in a block, so it is gone before the record is read and verified below.
        HistoryWindow window(database());
        window.findChild<QDateEdit*>(QStringLiteral("dtFrom"))->setDate(QDate(2024, 1, 1));
        window.resize(1280, 800);
        window.show();
        auto* chart = window.findChild<ChartWidget*>(QStringLiteral("chartRun"));
        ASSERT_NE(chart, nullptr);
        // The centre of the plot area falls inside the 30 s run, so the note lands within the
        // recorded time.
        const QRectF plot = RunChart::PlotRect(chart->rect());
        const QPointF middle = plot.center();
        bool done = false;
        bool written = false;
        QObject::connect(&window, &HistoryWindow::noteWritten, &window, [&](bool ok) {
            done = true;
            written = ok;
        });
        // The answer is queued before the click, so it can reach a dialog opened while the click
        // is being handled.
        AnswerNextInput(QStringLiteral("Schiuma in superficie"));
        QMouseEvent click(QEvent::MouseButtonDblClick, middle, chart->mapToGlobal(middle),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers the double click straight to the chart, without a real mouse.
        QApplication::sendEvent(chart, &click);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return done; }));
        ASSERT_TRUE(written);
        // The window reads it back: the table and the chart's markers have it.
        auto* events = window.findChild<QTableWidget*>(QStringLiteral("tblEvents"));
        // Each row is joined as kind|text|author from columns 1 to 3, so one string can be matched
        // per row.
        QStringList rows;
        for (int r = 0; r < events->rowCount(); ++r)
            rows << events->item(r, 1)->text() + QLatin1Char('|') + events->item(r, 2)->text() +
                        QLatin1Char('|') + events->item(r, 3)->text();
        // The note, then when and by which account it was written.
        EXPECT_TRUE(rows.indexOf(QRegularExpression(
                        QStringLiteral("^Nota\\|Schiuma in superficie — nota \\d+, scritta il "
                                       "[^|]+ \\(account %1\\)\\|%1$")
                            .arg(QRegularExpression::escape(OperatorName::System())))) >= 0)
            << rows.join(QLatin1Char('\n')).toStdString();
        // The end row has an empty text and no author.
        EXPECT_TRUE(rows.contains(QStringLiteral("Fine fermata||")))
            << rows.join(QLatin1Char('\n')).toStdString();
        const auto notes = std::count_if(
            chart->chart().markers().begin(), chart->chart().markers().end(),
            [](const RunChart::Marker& m) { return m.kind == RunChart::MarkerKind::Note; });
        // Two notes: the command line's and the window's.
        EXPECT_EQ(notes, 2);
    }

    // Nothing else of the finished preparation changed.
    RecordReader reader(database());
    const auto after = reader.preparation(1);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->outcome, before->outcome);
    // Adding notes leaves the end, samples and alarms untouched.
    EXPECT_EQ(after->endMs, before->endMs);
    EXPECT_EQ(after->sampleCount, before->sampleCount);
    EXPECT_EQ(after->alarms, before->alarms);
    // Each note adds exactly one link to the chain.
    EXPECT_EQ(after->chainLinks, before->chainLinks + 2);
    // The chain must still check intact after the two notes.
    EXPECT_EQ(reader.verify(1)->state, ChainCheck::State::Intact);

    const QString events = dir.filePath(QStringLiteral("e.csv"));
    const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
    const ProgramRun exported =
        onRecord({QStringLiteral("export"), QStringLiteral("--preparation"), QStringLiteral("1"),
                  QStringLiteral("--events"), events, QStringLiteral("--pdf"), pdf});
    ASSERT_EQ(exported.code, 0) << exported.err.toStdString();
    const QString csv = ReadAll(events);
    const QString user = OperatorName::System();
    // The event's text column reads "Nota: =…". The next column starts with an apostrophe, so a
    // spreadsheet shows "=Aggiunto catalizzatore" as text and does not run it as a formula. The
    // window's note gets no apostrophe.
    EXPECT_TRUE(csv.contains(QStringLiteral(",note,Nota: =Aggiunto catalizzatore,'=Aggiunto "
                                            "catalizzatore,,") +
                             user + QStringLiteral(",")))
        << csv.toStdString();
    EXPECT_TRUE(csv.contains(QStringLiteral(",note,Nota: Schiuma in superficie,Schiuma in "
                                            "superficie,,") +
                             user))
        << csv.toStdString();
    // The operator's command carries the account's name as well.
    EXPECT_TRUE(
        csv.contains(QStringLiteral(",command,Comando: RUN (operatore),RUN,operator,") + user))
        << "the author on the operator's command\n"
        << csv.toStdString();
    const QString report = pdfText(pdf);
    // The PDF's fingerprint is made from the chain hash read after the notes, so it covers them.
    for (const QString& expected :
         {QStringLiteral("Note"), QStringLiteral("02/05/2024 09:00:20"),
          QStringLiteral("=Aggiunto catalizzatore"), QStringLiteral("Schiuma in superficie"),
          QStringLiteral("Utenti"), user, QStringLiteral("Temperatura reattore troppo alta"),
          QStringLiteral("Firme"), QStringLiteral("Operatore"), QStringLiteral("Verificato da"),
          QStringLiteral("Data"), RecordChain::Fingerprint(after->chainHash),
          QStringLiteral("integra, verificata alla stampa")})
        EXPECT_TRUE(report.contains(expected)) << expected.toStdString() << "\n"
                                               << report.toStdString();
}

// Every refused note must leave the record byte for byte as it was.
TEST_F(History, ANoteTheCommandLineCannotTakeIsRefusedWithItsReason) {
    recordLinked(QStringLiteral("Lotto 7"), 5);
    const QByteArray before = FileHash(database());
    const QString N = QStringLiteral("note");
    const QString P = QStringLiteral("--preparation");
    // Code 2 marks a wrong command line. A name not found also gets 2. Code 1 marks a note refused
    // by the record's content: 08:00 is before the 09:00 start, 2099 is in the future, and note
    // 999 does not exist.
    const struct {
        QStringList arguments;
        int code;
        const char* said;
    } cases[] = {
        {{N, P, QStringLiteral("Nessuno"), QStringLiteral("testo")}, 2, "non trovata"},
        {{N, P, QStringLiteral("Lotto 7")}, 2, "manca il testo della nota"},
        {{N, QStringLiteral("testo")}, 2, "manca --preparation"},
        {{N, P, QStringLiteral("Lotto 7"), QStringLiteral("--at"), QStringLiteral("ieri"),
          QStringLiteral("testo")},
         2,
         "ora non valida"},
        {{N, P, QStringLiteral("Lotto 7"), QStringLiteral("--at"),
          QStringLiteral("2024-05-02T08:00:00"), QStringLiteral("testo")},
         1,
         "precede l'inizio"},
        {{N, P, QStringLiteral("Lotto 7"), QStringLiteral("--at"),
          QStringLiteral("2099-01-01T00:00:00"), QStringLiteral("testo")},
         1,
         "nel futuro"},
        {{N, P, QStringLiteral("Lotto 7"), QStringLiteral("--corrects"), QStringLiteral("999"),
          QStringLiteral("--reason"), QStringLiteral("refuso"), QStringLiteral("testo")},
         1,
         "nota 999 assente"},
        {{N, P, QStringLiteral("Lotto 7"), QStringLiteral("--corrects"), QStringLiteral("1"),
          QStringLiteral("testo")},
         2,
         "--corrects e --reason vanno insieme"},
        {{N, P, QStringLiteral("Lotto 7"), QStringLiteral("--csv"), QStringLiteral("x.csv"),
          QStringLiteral("testo")},
         2,
         "--csv non vale per questo comando"},
    };
    // onRecord adds --database, so every case runs on this fixture's record.
    for (const auto& c : cases) {
        const ProgramRun run = onRecord(c.arguments);
        EXPECT_EQ(run.code, c.code) << c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.said))) << run.err.toStdString();
    }
    // One hash taken before all cases must match after them, so no case wrote anything.
    EXPECT_EQ(FileHash(database()), before) << "a refused note writes nothing";
}

} // namespace
