// A run compared with a reference: drawn under it aligned at both starts or at both phase 1
// starts, in the legend with its name and date, read at the cursor beside the run's own values,
// and named in the PDF's header. The window's legend and readout are checked on a render of the
// window (kept as docs/history-reference.png when CALIDRA_RENDER_DIR is set).
#include "history/ChartWidget.h"
#include "history/HistoryWindow.h"
#include "history/ItalianTranslations.h"
#include "style/DarkStyle.h"
#include "tests/history/HistoryTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <cmath>

namespace {

// How many pixels of `rect` have exactly `color`.
int Count(const QImage& image, const QRect& rect, const QColor& color) {
    int n = 0;
    for (int y = std::max(rect.top(), 0); y <= std::min(rect.bottom(), image.height() - 1); ++y)
        for (int x = std::max(rect.left(), 0); x <= std::min(rect.right(), image.width() - 1); ++x)
            n += image.pixelColor(x, y) == color ? 1 : 0;
    return n;
}

class Compare : public History {
protected:
    // The shown run idles 20 s before its phase 1 and heats from 30 °C; the reference idles 60 s
    // and heats from 20 °C, the day before.
    void SetUp() override {
        m_now = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
        recordLinked(QStringLiteral("Lotto 6"), 120, 60, 20);
        m_now = QDateTime(QDate(2024, 5, 2), QTime(9, 0, 0));
        recordLinked(QStringLiteral("Lotto 7"), 120, 20, 30);
    }
};

TEST_F(Compare, TheReferenceIsAlignedAtTheStartOrAtPhaseOne) {
    RecordReader reader(database());
    const auto run = reader.run(2, false, nullptr);
    const auto reference = reader.run(1, false, nullptr);
    ASSERT_TRUE(run && reference);
    // Each run's temperature is base + i/4 for its i-th sample, one every 250 ms from its first:
    // 50 s into the shown run its reference reads 20 + 50 °C aligned at the start, or, aligned at
    // phase 1 (20 s in for the run, 60 s for the reference), its 90th second's 20 + 90 °C.
    const struct {
        bool phase1;
        double shift;
        double referenceAt50;
    } cases[] = {{false, 0, 70}, {true, -40, 110}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase1);
        RunChart chart(run->samples, run->events, run->preparation.utcOffset);
        chart.setReference(reference->samples, c.phase1, QStringLiteral("Lotto 6 (01/05/2024)"));
        EXPECT_EQ(chart.referenceAlignedAtPhase1(), c.phase1);
        EXPECT_DOUBLE_EQ(chart.referenceShift(), c.shift);
        const RunChart::Readout at = chart.readout(50);
        ASSERT_TRUE(at.temperature && at.reference);
        EXPECT_DOUBLE_EQ(*at.temperature, 80);
        EXPECT_DOUBLE_EQ(*at.reference, c.referenceAt50);
        EXPECT_EQ(chart.readoutText(50),
                  QStringLiteral("09:00:50 · Temperatura %1 °C · Set point 60.0 °C · Riferimento "
                                 "%2 °C")
                      .arg(80.0, 0, 'f', 1)
                      .arg(c.referenceAt50, 0, 'f', 1));
    }
}

TEST_F(Compare, TheWindowShowsLegendAndReadoutOverTheReference) {
    // The program's own look (its dark style sheet and font) and Qt's Italian texts, as
    // calidra-history sets them before its window; the style is given back afterwards.
    struct Look {
        Look()
            : font(QApplication::font())
            , styleSheet(qApp->styleSheet()) {
            ApplyDarkStyle(*qApp);
        }
        ~Look() {
            qApp->setStyleSheet(styleSheet);
            QApplication::setFont(font);
        }
        QFont font;
        QString styleSheet;
    } look;
    InstallItalianTranslations(*qApp);
    const ProgramRun note =
        onRecord({QStringLiteral("note"), QStringLiteral("--preparation"),
                  QStringLiteral("Lotto 7"), QStringLiteral("--at"),
                  QStringLiteral("2024-05-02T09:01:10"), QStringLiteral("Aggiunto catalizzatore")});
    ASSERT_EQ(note.code, 0) << note.err.toStdString();
    HistoryWindow window(database());
    window.findChild<QDateEdit*>(QStringLiteral("dtFrom"))->setDate(QDate(2024, 1, 1));
    window.resize(1280, 800);
    window.show();
    ASSERT_EQ(window.selected()->name, QStringLiteral("Lotto 7"));
    ASSERT_TRUE(window.compareWith(1));
    window.setAlignPhase1(true);
    EXPECT_TRUE(window.findChild<QCheckBox*>(QStringLiteral("chkAlignPhase1"))->isChecked());
    EXPECT_TRUE(window.findChild<QLabel*>(QStringLiteral("lblReference"))
                    ->text()
                    .startsWith(QStringLiteral("Riferimento: Lotto 6 — 01/05/2024 09:00:00")));
    auto* chart = window.findChild<ChartWidget*>(QStringLiteral("chartRun"));
    ASSERT_TRUE(chart->chart().hasReference());
    chart->setCursorTime(50);
    EXPECT_EQ(chart->readoutText(),
              QStringLiteral("09:00:50 · Temperatura 80.0 °C · Set point 60.0 °C · Riferimento "
                             "110.0 °C"));

    const QImage image = window.grab().toImage();
    const QString keep = qEnvironmentVariable("CALIDRA_RENDER_DIR");
    if (!keep.isEmpty())
        image.save(keep + QStringLiteral("/history-reference.png"));
    const QImage shot = chart->grab().toImage();
    const RunChart::Palette palette = RunChart::Dark();
    // The legend's strip above the plot holds a swatch of each series and of the reference.
    const QRect legend(0, 0, shot.width(), int(RunChart::PlotRect(chart->rect()).top()) - 1);
    for (const QColor& color : {palette.temperature, palette.setPoint, palette.reference})
        EXPECT_GT(Count(shot, legend, color), 10) << color.name().toStdString();
    // The readout's box and the cursor's line where the pointer is.
    const QRectF plot = RunChart::PlotRect(chart->rect());
    const int cursorX =
        int(std::lround(plot.left() + (50 - chart->viewFrom()) /
                                          (chart->viewTo() - chart->viewFrom()) * plot.width()));
    EXPECT_GT(Count(shot, QRect(cursorX - 1, int(plot.bottom()) - 60, 3, 40), palette.text), 20);
    EXPECT_GT(Count(shot, QRect(int(plot.left()) + 8, int(plot.top()) + 16, 200, 12),
                    QColor(0x14, 0x15, 0x1C)),
              0)
        << "no readout box";
    // The note's diamond at its moment, in the note's colour.
    const double noteT = 70;
    const int noteX =
        int(std::lround(plot.left() + (noteT - chart->viewFrom()) /
                                          (chart->viewTo() - chart->viewFrom()) * plot.width()));
    EXPECT_GT(Count(shot, QRect(noteX - 3, int(plot.top()) + 1, 7, 10), palette.note), 5);

    // Qt's own Italian texts in the dialogs.
    QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Annulla"));
}

TEST_F(Compare, ThePdfDrawsAndNamesTheReference) {
    const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
    const ProgramRun run = onRecord({QStringLiteral("export"), QStringLiteral("--preparation"),
                                     QStringLiteral("Lotto 7"), QStringLiteral("--reference"),
                                     QStringLiteral("Lotto 6"), QStringLiteral("--align"),
                                     QStringLiteral("phase1"), QStringLiteral("--pdf"), pdf});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QString report = pdfText(pdf);
    EXPECT_TRUE(report.contains(QRegularExpression(
        QStringLiteral("Riferimento +Lotto 6 — 01/05/2024 09:00:00 UTC[+-][0-9:]{5}, "
                       "allineata all'inizio della fase 1"))))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Riferimento: Lotto 6 (01/05/2024)")))
        << "the chart's legend\n"
        << report.toStdString();
    const ProgramRun refused = onRecord({QStringLiteral("export"), QStringLiteral("--preparation"),
                                         QStringLiteral("Lotto 7"), QStringLiteral("--reference"),
                                         QStringLiteral("Nessuno"), QStringLiteral("--pdf"), pdf});
    EXPECT_EQ(refused.code, 2);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("non trovata"))) << refused.err.toStdString();
}

} // namespace
