/*
 * Turns a preparation's samples or events into CSV text built in memory, with a header line and
 * one CRLF-terminated line per row. The text is written through QSaveFile, so the target is
 * replaced only once the file is complete. Text cells pass through Text, which neutralises formula
 * starts and NULs before Field quotes them. Numbers, flags and times are added without that
 * treatment.
 */
#include "record/CsvExport.h"

#include "record/EventText.h"
#include "record/RecordFormat.h"

#include <QSaveFile>
#include <QStringList>

namespace {

// Fixed point with one decimal: 21.46 gives 21.5.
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
    // Write errors surface through commit, which then leaves the target untouched.
    file.write(text.toUtf8());
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

// Each field already quoted (Field) or neutralised and quoted (Text).
QString Line(const QStringList& fields) {
    return fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

QStringList Header(std::initializer_list<const char*> names) {
    QStringList fields;
    for (const char* name : names)
        fields << QLatin1String(name);
    return fields;
}

} // namespace

QString CsvExport::Field(const QString& text) {
    static const QString special = QStringLiteral(",\"\r\n");
    // Quotes only when some character is a comma, quote, CR or LF. Example: a,b becomes "a,b" with
    // quotes around it, and a "x" becomes "a ""x""" with the inner quotes doubled.
    bool quote = false;
    for (const QChar c : text)
        quote = quote || special.contains(c);
    if (!quote)
        return text;
    QString escaped = text;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString CsvExport::Text(const QString& text) {
    static const QString formula = QStringLiteral("=+-@\t\r");
    QString cell = text;
    // The NUL is replaced first, so none reaches the file.
    cell.replace(QChar(0), QChar(0xFFFD));
    // =1+1 becomes '=1+1, which Field then leaves unquoted. An empty text stays empty.
    if (!cell.isEmpty() && formula.contains(cell.front()))
        cell.prepend(QLatin1Char('\''));
    return Field(cell);
}

QString CsvExport::Time(qint64 ms, qint32 utcOffset) {
    return RecordFormat::Iso(ms, utcOffset);
}

bool CsvExport::WriteSamples(const QString& path, const PreparationSummary& preparation,
                             const std::vector<SampleRow>& samples, QString* error) {
    QString text = Line(Header({"ora", "preparazione", "in_esecuzione", "in_pausa", "fase",
                                "temperatura", "set_point", "tempo_residuo_s", "riscaldamento",
                                "agitatore", "codice_allarme", "messaggio"}));
    const QString name = Text(preparation.displayName());
    // Estimates 96 characters per row to limit reallocation while appending.
    text.reserve(qsizetype(samples.size()) * 96);
    // An absent temperature gives an empty cell, while the set point always has a number.
    for (const SampleRow& s : samples)
        text += Line({Time(s.timeMs, preparation.utcOffset), name, Flag(s.running), Flag(s.paused),
                      QString::number(s.phase), s.temperature ? Number(*s.temperature) : QString(),
                      Number(s.setPoint), QString::number(s.timeLeft), Flag(s.heater),
                      Flag(s.stirrer), QString::number(s.alarmCode), Text(s.raw)});
    return WriteFile(path, text, error);
}

bool CsvExport::WriteEvents(const QString& path, const PreparationSummary& preparation,
                            const std::vector<EventRow>& events, QString* error) {
    QString text = Line(
        Header({"ora", "preparazione", "tipo", "descrizione", "dettaglio", "origine", "autore",
                "id", "scritta_il", "account", "corregge", "motivo_o_impronta", "registrazione"}));
    // Computed once and repeated on each line.
    const QString name = Text(preparation.displayName());
    for (const EventRow& e : events) {
        const EventAudit& a = e.audit;
        // The audit cells stay empty when the id is not above 0, or when no written time or
        // corrected note is stored. The last column is the audit summary built from all of the
        // preparation's events.
        text += Line({Time(e.timeMs, preparation.utcOffset), name, Text(e.kind),
                      Text(EventText::Line(e)), Text(e.detail), Text(e.origin), Text(e.author),
                      a.id > 0 ? QString::number(a.id) : QString(),
                      a.writtenMs ? Time(*a.writtenMs, preparation.utcOffset) : QString(),
                      Text(a.account), a.corrects ? QString::number(*a.corrects) : QString(),
                      Text(a.reason), Text(EventText::Audit(e, preparation.utcOffset, events))});
    }
    return WriteFile(path, text, error);
}
