#include "record/PdfReport.h"

#include "record/RecordFormat.h"
#include "record/RunChart.h"

#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QStringList>

namespace {

struct Row {
    QString time;
    QString what;
    QString detail;
};

QString Origin(const QString& origin) {
    if (origin == QLatin1String("operator"))
        return QStringLiteral("operatore");
    if (origin == QLatin1String("timed-step"))
        return QStringLiteral("passo temporizzato");
    if (origin == QLatin1String("companion"))
        return QStringLiteral("programma compagno");
    return QStringLiteral("console");
}

} // namespace

bool PdfReport::Write(const QString& path, const PreparationSummary& p,
                      const std::vector<SampleRow>& samples, const std::vector<EventRow>& events,
                      QString* error) {
    // The report appears only once it is whole: written aside and renamed into place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("PDF non scrivibile: ") + file.errorString();
        return false;
    }
    std::vector<Row> alarms;
    std::vector<Row> commands;
    for (const EventRow& e : events) {
        const QString time = RecordFormat::DateTime(e.timeMs, p.utcOffset);
        if (EventKind::IsAlarm(e.kind))
            alarms.push_back(Row{time, EventKind::Italian(e.kind), e.detail});
        else if (e.kind == EventKind::Command)
            commands.push_back(Row{time, e.detail, Origin(e.origin)});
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
        file.cancelWriting();
        return false;
    }
    const QRectF page = writer.pageLayout().paintRectPixels(writer.resolution());
    const double width = page.width();
    const double height = page.height();
    const double line = 16;
    const double footer = 24;

    // The pages the tables will take, laid out once without drawing, so each foot can say
    // "Pagina N di M".
    const double firstTableTop = 16 * line + 300 + 24;
    int pages = 1;
    {
        double y = firstTableTop;
        auto advance = [&] {
            if (y + line > height - footer) {
                ++pages;
                y = 0;
            }
            y += line;
        };
        for (const auto* rows : {&alarms, &commands}) {
            advance();
            advance();
            for (std::size_t i = 0; i < std::max<std::size_t>(rows->size(), 1); ++i)
                advance();
            y += line / 2;
        }
    }

    int pageNumber = 1;
    auto footerText = [&] {
        painter.setPen(Qt::black);
        QFont font = painter.font();
        font.setPointSizeF(8);
        painter.setFont(font);
        painter.drawText(QRectF(0, height - footer + 6, width, footer - 6), Qt::AlignCenter,
                         QStringLiteral("Pagina %1 di %2").arg(pageNumber).arg(pages));
    };
    QFont body = painter.font();
    body.setPointSizeF(9);
    QFont bold = body;
    bold.setBold(true);
    QFont title = body;
    title.setPointSizeF(14);
    title.setBold(true);

    double yPos = 0;
    painter.setFont(title);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(0, yPos, width, 28), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Rapporto di preparazione: ") + p.displayName());
    yPos += 36;
    painter.setFont(body);
    const qint64 end = p.endMs.value_or(p.lastSampleMs);
    const QList<QPair<QString, QString>> header{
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
        {QStringLiteral("Campioni"), QString::number(samples.size())},
    };
    for (const auto& [label, value] : header) {
        painter.setFont(bold);
        painter.drawText(QRectF(0, yPos, 160, line), Qt::AlignLeft | Qt::AlignVCenter, label);
        painter.setFont(body);
        painter.drawText(QRectF(160, yPos, width - 160, line), Qt::AlignLeft | Qt::AlignVCenter,
                         value);
        yPos += line;
    }
    yPos = 16 * line;
    const RunChart chart(samples, events, p.utcOffset);
    chart.paint(painter, QRectF(0, yPos, width, 300), 0, std::max(chart.duration(), 1.0),
                RunChart::Light());
    yPos += 300 + 24;
    painter.setFont(body);

    auto newPageIfFull = [&] {
        if (yPos + line <= height - footer)
            return;
        footerText();
        writer.newPage();
        ++pageNumber;
        yPos = 0;
        painter.setFont(body);
    };
    auto table = [&](const QString& caption, const QStringList& columns,
                     const std::vector<Row>& rows, const QString& none) {
        newPageIfFull();
        painter.setFont(bold);
        painter.drawText(QRectF(0, yPos, width, line), Qt::AlignLeft | Qt::AlignVCenter, caption);
        yPos += line;
        newPageIfFull();
        const double columnX[] = {0, 150, 330};
        for (int c = 0; c < 3; ++c)
            painter.drawText(QRectF(columnX[c], yPos, 180, line), Qt::AlignLeft | Qt::AlignVCenter,
                             columns[c]);
        yPos += line;
        painter.setFont(body);
        if (rows.empty()) {
            newPageIfFull();
            painter.drawText(QRectF(0, yPos, width, line), Qt::AlignLeft | Qt::AlignVCenter, none);
            yPos += line;
        }
        for (const Row& row : rows) {
            newPageIfFull();
            const QString cells[] = {row.time, row.what, row.detail};
            for (int c = 0; c < 3; ++c)
                painter.drawText(
                    QRectF(columnX[c], yPos, c == 2 ? width - columnX[c] : 175, line),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    painter.fontMetrics().elidedText(cells[c], Qt::ElideRight,
                                                     c == 2 ? int(width - columnX[c]) : 175));
            yPos += line;
        }
        yPos += line / 2;
    };
    table(QStringLiteral("Registro degli allarmi"),
          {QStringLiteral("Ora"), QStringLiteral("Evento"), QStringLiteral("Bit")}, alarms,
          QStringLiteral("Nessun allarme"));
    table(QStringLiteral("Comandi dell'operatore"),
          {QStringLiteral("Ora"), QStringLiteral("Comando"), QStringLiteral("Origine")}, commands,
          QStringLiteral("Nessun comando"));
    footerText();
    if (!painter.end() || !file.commit()) {
        if (error)
            *error = QStringLiteral("PDF non scrivibile: ") + file.errorString();
        return false;
    }
    return true;
}
