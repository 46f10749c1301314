/*
 * Lays out an A4 PDF report of a recorded preparation. It holds a header of label and value pairs,
 * the run chart, tables of alarms, commands, notes and signatures, and a block for handwritten
 * signatures. Write first sorts the events into the tables. It then runs the same compose lambda
 * twice through Pages: a counting pass that only advances y and page, and a drawing pass told the
 * counted total for its "Pagina N di M" footers. Both passes set the same fonts on the one
 * painter, so measured row heights, and hence page breaks, agree.
 */
#include "record/PdfReport.h"

#include "record/EventText.h"
#include "record/RecordChain.h"
#include "record/RecordFormat.h"
#include "record/RunChart.h"

#include <QFontDatabase>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Layout sizes in device pixels: one text line, the footer band kept free at each page's foot, and
// the chart's height.
constexpr double kLine = 16;
constexpr double kFooter = 24;
constexpr double kChartHeight = 300;

// x gives each column's left edge, and its size, not the number of captions, decides how many
// cells a row draws.
struct Table {
    QString caption;
    QStringList columns;
    std::vector<double> x; // where each column begins; the last one takes the rest, wrapped
    std::vector<QStringList> rows;
    // Printed in place of rows when the table is empty.
    QString none;
};

// The report laid out twice: once to count its pages, once to draw them, so each foot can say
// "Pagina N di M".
class Pages final {
public:
    Pages(QPdfWriter& writer, QPainter& painter, double width, double height, bool drawing)
        : m_writer(writer)
        , m_painter(painter)
        , m_width(width)
        , m_height(height)
        , m_drawing(drawing) {}

    // y is the top of the next item on the current page. page counts the pages reached so far, and
    // pages is the total printed in the footers.
    double y = 0;
    int page = 1;
    int pages = 1;
    double width() const { return m_width; }
    bool drawing() const { return m_drawing; }
    QPainter& painter() { return m_painter; }

    // A new page when `needed` does not fit below.
    void room(double needed) {
        // Example: with height 1050, content must end by 1026. At y 1000 a 16-pixel line fits, but
        // a 40-pixel row moves to a new page.
        if (y + needed <= m_height - kFooter)
            return;
        footer();
        // The counting pass leaves the writer alone and only advances the counter.
        if (m_drawing)
            m_writer.newPage();
        ++page;
        y = 0;
    }
    void text(const QRectF& box, const QString& text,
              int flags = Qt::AlignLeft | Qt::AlignVCenter) {
        if (m_drawing)
            m_painter.drawText(box, flags, text);
    }
    void footer() {
        if (!m_drawing)
            return;
        // Save and restore keep the footer's font and pen from leaking into the body text.
        m_painter.save();
        m_painter.setPen(Qt::black);
        QFont font = m_painter.font();
        font.setPointSizeF(8);
        font.setBold(false);
        m_painter.setFont(font);
        m_painter.drawText(QRectF(0, m_height - kFooter + 6, m_width, kFooter - 6), Qt::AlignCenter,
                           QStringLiteral("Pagina %1 di %2").arg(page).arg(pages));
        m_painter.restore();
    }

private:
    QPdfWriter& m_writer;
    QPainter& m_painter;
    double m_width;
    double m_height;
    bool m_drawing;
};

QString Chain(const std::optional<ChainCheck>& chain, qint32 utcOffset) {
    // No check result and an unverifiable one print the same text.
    if (!chain || chain->state == ChainCheck::State::Unverifiable)
        return QStringLiteral("non verificabile (registrata prima della catena delle impronte)");
    if (chain->state == ChainCheck::State::Altered)
        return QStringLiteral("NON INTEGRA dalle %1: %2")
            .arg(RecordFormat::DateTime(chain->fromMs.value_or(0), utcOffset), chain->reason);
    QString text = QStringLiteral("integra, verificata alla stampa (%1 anelli)").arg(chain->links);
    if (chain->fromMs)
        text += QStringLiteral(" dalle ") + RecordFormat::DateTime(*chain->fromMs, utcOffset);
    return text;
}

} // namespace

bool PdfReport::Write(const QString& path, const Contents& contents, QString* error) {
    const RecordedRun& run = contents.run;
    const PreparationSummary& p = run.preparation;
    // The report appears only once it is whole: written aside and renamed into place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("PDF non scrivibile: ") + file.errorString();
        return false;
    }

    // Column edges in pixels. The last column of each table takes the rest of the width and wraps.
    Table alarms{QStringLiteral("Registro degli allarmi"),
                 {QStringLiteral("Ora"), QStringLiteral("Evento"), QStringLiteral("Allarme")},
                 {0, 150, 300},
                 {},
                 QStringLiteral("Nessun allarme")};
    Table commands{QStringLiteral("Comandi dell'operatore"),
                   {QStringLiteral("Ora"), QStringLiteral("Comando"), QStringLiteral("Origine"),
                    QStringLiteral("Utente")},
                   {0, 150, 330, 480},
                   {},
                   QStringLiteral("Nessun comando")};
    Table notes{QStringLiteral("Note"),
                {QStringLiteral("Ora"), QStringLiteral("Autore"), QStringLiteral("Nota")},
                {0, 150, 280},
                {},
                QStringLiteral("Nessuna nota")};
    Table signatures{QStringLiteral("Firme elettroniche"),
                     {QStringLiteral("Firma e impronta firmata")},
                     {0},
                     {},
                     QStringLiteral("Nessuna firma")};
    QStringList people;
    for (const EventRow& e : run.events) {
        const QString time = RecordFormat::DateTime(e.timeMs, p.utcOffset);
        // Authors are listed once, in the order they first appear.
        if (!e.author.isEmpty() && !people.contains(e.author))
            people << e.author;
        // Each event goes to at most one table; other kinds only feed the list of people.
        if (EventKind::IsAlarm(e.kind))
            alarms.rows.push_back({time, EventText::What(e), EventText::Detail(e)});
        else if (e.kind == EventKind::Command)
            commands.rows.push_back({time, e.detail, EventText::Origin(e.origin), e.author});
        else if (e.kind == EventKind::Note) {
            const QString audit = EventText::Audit(e, p.utcOffset, run.events);
            // A note's audit text is appended to its text, so the wrapped last column shows both.
            notes.rows.push_back(
                {time, e.author,
                 audit.isEmpty() ? e.detail : e.detail + QStringLiteral(" — ") + audit});
        } else if (e.kind == EventKind::Signature) {
            signatures.rows.push_back({EventText::Signature(e, p.utcOffset) +
                                       QStringLiteral(" — impronta ") + e.audit.reason});
        }
    }

    RunChart chart(run.samples, run.events, p.utcOffset);
    QString reference;
    if (contents.reference) {
        const PreparationSummary& r = contents.reference->preparation;
        const QString date = RecordFormat::DateTime(r.startMs, r.utcOffset);
        // date.left(10) keeps the date part of the date-time for the chart's label.
        chart.setReference(contents.reference->samples, contents.alignPhase1,
                           r.displayName() + QStringLiteral(" (") + date.left(10) +
                               QLatin1Char(')'));
        reference =
            QStringLiteral("%1 — %2 %3, allineata %4")
                .arg(r.displayName(), date, RecordFormat::Offset(r.utcOffset),
                     chart.referenceAlignedAtPhase1() ? QStringLiteral("all'inizio della fase 1")
                                                      : QStringLiteral("all'inizio"));
        // Phase 1 alignment was asked for but could not be applied, so the header says so.
        if (contents.alignPhase1 && !chart.referenceAlignedAtPhase1())
            reference += QStringLiteral(" (fase 1 non trovata)");
    }

    QPdfWriter writer(&file);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setResolution(96);
    writer.setTitle(QStringLiteral("Calidra — ") + p.displayName());
    writer.setCreator(QStringLiteral("Calidra"));
    QPainter painter;
    if (!painter.begin(&writer)) {
        if (error)
            *error = QStringLiteral("PDF non scrivibile: ") + path;
        // Discards the temporary file, so nothing appears at path.
        file.cancelWriting();
        return false;
    }
    // The printable area inside the 15 mm margins, in pixels at that resolution, is what Pages
    // lays out against.
    const QRectF area = writer.pageLayout().paintRectPixels(writer.resolution());
    QFont body = painter.font();
    // Liberation Sans, the console's font, when it is installed, and no ligatures whatever the
    // font: a report's text is searched and copied as it was written ("Lotto", not "Lo o").
    if (QFontDatabase::families().contains(QStringLiteral("Liberation Sans")))
        body.setFamilies({QStringLiteral("Liberation Sans")});
    body.setStyleStrategy(QFont::PreferNoShaping);
    body.setPointSizeF(9);
    QFont bold = body;
    bold.setBold(true);
    QFont title = body;
    title.setPointSizeF(14);
    title.setBold(true);

    // A preparation without an end time ends, for the header, at its last sample.
    const qint64 end = p.endMs.value_or(p.lastSampleMs);
    QList<QPair<QString, QString>> header{
        {QStringLiteral("Preparazione"), p.displayName()},
        {QStringLiteral("Dispositivo"), p.deviceName + QLatin1Char(' ') + p.deviceAddress},
        {QStringLiteral("Firmware"), RecordFormat::Text(p.firmware)},
        {QStringLiteral("Orari"),
         QStringLiteral("ora locale ") + RecordFormat::Offset(p.utcOffset)},
        {QStringLiteral("Inizio"), RecordFormat::DateTime(p.startMs, p.utcOffset)},
        {QStringLiteral("Fine"), RecordFormat::DateTime(end, p.utcOffset)},
        {QStringLiteral("Durata"), RecordFormat::Duration(RecordFormat::Span(p.startMs, end))},
        {QStringLiteral("Esito"), Outcome::Italian(p.outcome)},
        {QStringLiteral("Fase 1"), RecordFormat::Phase(p.setPoint1, p.duration1)},
        {QStringLiteral("Fase 2"), RecordFormat::Phase(p.setPoint2, p.duration2)},
        {QStringLiteral("Temperatura massima"),
         p.highest ? QStringLiteral("%1 °C").arg(*p.highest, 0, 'f', 1) : QStringLiteral("—")},
        {QStringLiteral("Allarmi"), QString::number(p.alarms)},
        {QStringLiteral("Campioni"), QString::number(run.samples.size())},
        {QStringLiteral("Utenti"), people.isEmpty() ? QStringLiteral("nessuno registrato")
                                                    : people.join(QStringLiteral(", "))},
    };
    if (!reference.isEmpty())
        header.append({QStringLiteral("Riferimento"), reference});
    for (const EventRow& restore : run.restores)
        header.append(
            {QStringLiteral("Ripristino"), RecordFormat::DateTime(restore.timeMs, p.utcOffset) +
                                               QStringLiteral(": ") + restore.detail});
    // The fingerprint as the rows and fields give it now: a changed preparation prints another.
    const QByteArray fingerprint = contents.chain && !contents.chain->lastHash.isEmpty()
                                       ? contents.chain->lastHash
                                       : p.chainHash;
    header.append({QStringLiteral("Impronta (SHA-256)"),
                   fingerprint.isEmpty() ? QStringLiteral("non verificabile")
                                         : RecordChain::Fingerprint(fingerprint)});
    header.append({QStringLiteral("Catena del registro"), Chain(contents.chain, p.utcOffset)});

    // Shared by both passes. Every y increment must match in each, or the counted total disagrees
    // with the drawn pages.
    auto compose = [&](Pages& out) {
        QPainter& g = out.painter();
        const double width = out.width();
        g.setPen(Qt::black);
        g.setFont(title);
        out.text(QRectF(0, out.y, width, 28),
                 QStringLiteral("Rapporto di preparazione: ") + p.displayName());
        out.y += 36;
        for (const auto& [label, value] : header) {
            g.setFont(bold);
            out.text(QRectF(0, out.y, 160, kLine), label);
            g.setFont(body);
            out.text(QRectF(160, out.y, width - 160, kLine),
                     g.fontMetrics().elidedText(value, Qt::ElideRight, int(width - 160)));
            out.y += kLine;
        }
        out.y += kLine / 2;
        // The chart is painted only while drawing, but its height is added in both passes.
        if (out.drawing())
            chart.paint(g, QRectF(0, out.y, width, kChartHeight), 0,
                        std::max(chart.duration(), 1.0), RunChart::Light());
        g.setPen(Qt::black);
        g.setFont(body);
        out.y += kChartHeight + 24;

        for (const Table* table : {&alarms, &commands, &notes, &signatures}) {
            if (table == &signatures && table->rows.empty())
                continue; // an unsigned report keeps its length
            // Room for the caption and column heads together, so a caption is not left alone at a
            // page's foot.
            out.room(2 * kLine);
            g.setFont(bold);
            out.text(QRectF(0, out.y, width, kLine), table->caption);
            out.y += kLine;
            for (qsizetype c = 0; c < table->columns.size(); ++c)
                out.text(QRectF(table->x[std::size_t(c)], out.y, 180, kLine), table->columns[c]);
            out.y += kLine;
            g.setFont(body);
            if (table->rows.empty()) {
                out.room(kLine);
                out.text(QRectF(0, out.y, width, kLine), table->none);
                out.y += kLine;
            }
            for (const QStringList& row : table->rows) {
                // The last column is wrapped (a note is read whole); the others are cut short.
                const std::size_t lastColumn = table->x.size() - 1;
                const double lastWidth = width - table->x[lastColumn];
                // A row's height is the wrapped height of its last cell plus 4, and never less
                // than one line. Measuring needs the body font already set in both passes.
                const double height =
                    std::max(kLine, g.fontMetrics()
                                            .boundingRect(QRect(0, 0, int(lastWidth), 100000),
                                                          Qt::TextWordWrap, row[int(lastColumn)])
                                            .height() +
                                        4.0);
                // A row is never split: one taller than the space left starts a new page.
                out.room(height);
                for (std::size_t c = 0; c < table->x.size(); ++c) {
                    const double cellWidth =
                        c == lastColumn ? lastWidth : table->x[c + 1] - table->x[c] - 5;
                    if (c == lastColumn)
                        out.text(QRectF(table->x[c], out.y + 2, cellWidth, height), row[int(c)],
                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
                    else
                        out.text(QRectF(table->x[c], out.y, cellWidth, kLine),
                                 g.fontMetrics().elidedText(row[int(c)], Qt::ElideRight,
                                                            int(cellWidth)));
                }
                out.y += height;
            }
            out.y += kLine / 2;
        }

        // Signatures: kept together on one page.
        out.room(7 * kLine);
        out.y += kLine;
        g.setFont(bold);
        out.text(QRectF(0, out.y, width, kLine), QStringLiteral("Firme"));
        out.y += 2 * kLine;
        g.setFont(body);
        for (const QString& who : {QStringLiteral("Operatore"), QStringLiteral("Verificato da")}) {
            out.text(QRectF(0, out.y, 110, kLine), who);
            out.text(QRectF(width * 0.62, out.y, 40, kLine), QStringLiteral("Data"));
            if (out.drawing()) {
                g.drawLine(QPointF(110, out.y + kLine), QPointF(width * 0.58, out.y + kLine));
                g.drawLine(QPointF(width * 0.62 + 40, out.y + kLine),
                           QPointF(width, out.y + kLine));
            }
            out.y += 2.5 * kLine;
        }
        // The last page's footer, since room draws a footer only when it leaves a page.
        out.footer();
    };

    Pages count(writer, painter, area.width(), area.height(), false);
    compose(count);
    Pages draw(writer, painter, area.width(), area.height(), true);
    // The counted last page number becomes the total shown on every drawn page.
    draw.pages = count.page;
    compose(draw);
    // Ending the painter completes the PDF before commit moves it into place. If either step
    // fails, the temporary file is not kept.
    if (!painter.end() || !file.commit()) {
        if (error)
            *error = QStringLiteral("PDF non scrivibile: ") + file.errorString();
        return false;
    }
    return true;
}
