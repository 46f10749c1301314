#include "record/CsvExport.h"

#include <QDateTime>
#include <QSaveFile>
#include <QStringList>

namespace {

QString Number(double value) {
    return QString::number(value, 'f', 1); // "C" locale: "." decimals, no grouping
}

QString Flag(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

bool WriteFile(const QString& path, const QString& text, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.write(text.toUtf8());
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString Line(const QStringList& fields) {
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& field : fields)
        quoted << CsvExport::Field(field);
    return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

} // namespace

QString CsvExport::Field(const QString& text) {
    static const QString special = QStringLiteral(",\"\r\n");
    bool quote = false;
    for (const QChar c : text)
        quote = quote || special.contains(c);
    if (!quote)
        return text;
    QString escaped = text;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString CsvExport::Time(qint64 ms, qint32 utcOffset) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, utcOffset)
        .toString(Qt::ISODateWithMs);
}

bool CsvExport::WriteSamples(const QString& path, const PreparationSummary& preparation,
                             const std::vector<SampleRow>& samples, QString* error) {
    QString text = Line({QStringLiteral("ora"), QStringLiteral("preparazione"),
                         QStringLiteral("in_esecuzione"), QStringLiteral("in_pausa"),
                         QStringLiteral("fase"), QStringLiteral("temperatura"),
                         QStringLiteral("set_point"), QStringLiteral("tempo_residuo_s"),
                         QStringLiteral("riscaldamento"), QStringLiteral("agitatore"),
                         QStringLiteral("codice_allarme"), QStringLiteral("messaggio")});
    const QString name = preparation.displayName();
    text.reserve(samples.size() * 96);
    for (const SampleRow& s : samples)
        text += Line({Time(s.timeMs, preparation.utcOffset), name, Flag(s.running), Flag(s.paused),
                      QString::number(s.phase), s.temperature ? Number(*s.temperature) : QString(),
                      Number(s.setPoint), QString::number(s.timeLeft), Flag(s.heater),
                      Flag(s.stirrer), QString::number(s.alarmCode), s.raw});
    return WriteFile(path, text, error);
}

bool CsvExport::WriteEvents(const QString& path, const PreparationSummary& preparation,
                            const std::vector<EventRow>& events, QString* error) {
    QString text = Line({QStringLiteral("ora"), QStringLiteral("preparazione"),
                         QStringLiteral("tipo"), QStringLiteral("descrizione"),
                         QStringLiteral("dettaglio"), QStringLiteral("origine")});
    const QString name = preparation.displayName();
    for (const EventRow& e : events)
        text += Line({Time(e.timeMs, preparation.utcOffset), name, e.kind,
                      EventKind::Italian(e.kind), e.detail, e.origin});
    return WriteFile(path, text, error);
}
