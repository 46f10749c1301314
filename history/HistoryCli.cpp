#include "history/HistoryCli.h"

#include "core/ConsoleConfig.h"
#include "record/CsvExport.h"
#include "record/PdfReport.h"
#include "record/RecordReader.h"
#include "record/RecordSchema.h"

#include <QDate>
#include <cstdio>

namespace {

int Fail(const QString& message, int code = 1) {
    std::fprintf(stderr, "calidra-history: %s\n", qPrintable(message));
    return code;
}

int List(const RecordReader& reader) {
    for (const PreparationSummary& p : reader.list()) {
        const qint64 end = p.endMs.value_or(p.lastSampleMs);
        const QStringList fields{QString::number(p.id),
                                 p.displayName()
                                     .replace(QLatin1Char('\t'), QLatin1Char(' '))
                                     .replace(QLatin1Char('\n'), QLatin1Char(' '))
                                     .replace(QLatin1Char('\r'), QLatin1Char(' ')),
                                 p.deviceName,
                                 CsvExport::Time(p.startMs, p.utcOffset),
                                 QString::number((end - p.startMs) / 1000),
                                 p.highest ? QString::number(*p.highest, 'f', 1) : QString(),
                                 QString::number(p.alarms),
                                 p.outcome};
        std::printf("%s\n", fields.join(QLatin1Char('\t')).toUtf8().constData());
    }
    return 0;
}

int Export(const RecordReader& reader, const QStringList& arguments) {
    QString name, csv, events, pdf;
    QDate from;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& option = arguments.at(i);
        if (i + 1 >= arguments.size())
            return Fail(QStringLiteral("manca il valore di ") + option);
        const QString value = arguments.at(++i);
        if (option == QLatin1String("--preparation"))
            name = value;
        else if (option == QLatin1String("--from")) {
            from = QDate::fromString(value, Qt::ISODate);
            if (!from.isValid())
                return Fail(QStringLiteral("data non valida (AAAA-MM-GG): ") + value);
        } else if (option == QLatin1String("--csv"))
            csv = value;
        else if (option == QLatin1String("--events"))
            events = value;
        else if (option == QLatin1String("--pdf"))
            pdf = value;
        else
            return Fail(QStringLiteral("opzione sconosciuta: ") + option);
    }
    if (name.isEmpty())
        return Fail(QStringLiteral("manca --preparation"));
    if (csv.isEmpty() && events.isEmpty() && pdf.isEmpty())
        return Fail(QStringLiteral("nessun file richiesto (--csv, --events, --pdf)"));
    const auto preparation = reader.find(name, from);
    if (!preparation)
        return Fail(QStringLiteral("preparazione non trovata: ") + name, 2);
    const std::vector<SampleRow> samples = csv.isEmpty() && pdf.isEmpty()
                                               ? std::vector<SampleRow>()
                                               : reader.samples(preparation->id, !csv.isEmpty());
    const std::vector<EventRow> rows = reader.events(preparation->id);
    QString error;
    if (!csv.isEmpty() && !CsvExport::WriteSamples(csv, *preparation, samples, &error))
        return Fail(csv + QStringLiteral(": ") + error);
    if (!events.isEmpty() && !CsvExport::WriteEvents(events, *preparation, rows, &error))
        return Fail(events + QStringLiteral(": ") + error);
    if (!pdf.isEmpty() && !PdfReport::Write(pdf, *preparation, samples, rows, &error))
        return Fail(pdf + QStringLiteral(": ") + error);
    return 0;
}

} // namespace

bool HistoryCli::IsCommand(const QStringList& arguments) {
    return !arguments.isEmpty() && (arguments.first() == QLatin1String("list") ||
                                    arguments.first() == QLatin1String("export"));
}

QString HistoryCli::DatabasePath(QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--database"));
    if (at >= 0 && at + 1 < arguments.size()) {
        const QString path = arguments.at(at + 1);
        arguments.remove(at, 2);
        return path;
    }
    return RecordSchema::DatabasePath(ConsoleConfig().documentsDirOrDefault());
}

int HistoryCli::Run(const QStringList& arguments, const QString& databasePath) {
    const RecordReader reader(databasePath);
    if (!reader.isOpen())
        return Fail(QStringLiteral("registro non leggibile: ") + reader.error());
    if (arguments.first() == QLatin1String("list"))
        return List(reader);
    return Export(reader, arguments);
}
