#include "history/HistoryCli.h"

#include "core/ConsoleConfig.h"
#include "core/TerminalOutput.h"
#include "record/CsvExport.h"
#include "record/PdfReport.h"
#include "record/RecordBackup.h"
#include "record/RecordFormat.h"
#include "record/RecordReader.h"
#include "record/RecordSchema.h"

namespace {

using Kind = HistoryCli::Invocation::Kind;

// What a command line tool says on standard error: the reason it stopped, for the one who ran it.
int Fail(const QString& message, int code = 1) {
    TerminalOutput::Error(QStringLiteral("calidra-history: ") + message);
    return code;
}

// One line per preparation, one field per tab: no control character may break them.
QString Field(QString text) {
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return text;
}

int List(const RecordReader& reader) {
    QString error;
    const QList<PreparationSummary> preparations = reader.list({}, {}, {}, &error);
    if (!error.isEmpty())
        return Fail(error);
    for (const PreparationSummary& p : preparations) {
        const auto span = RecordFormat::Span(p.startMs, p.endMs.value_or(p.lastSampleMs));
        const QStringList fields{QString::number(p.id),
                                 Field(p.displayName()),
                                 Field(p.deviceName),
                                 RecordFormat::Iso(p.startMs, p.utcOffset),
                                 span ? QString::number(*span / 1000) : QString(),
                                 p.highest ? QString::number(*p.highest, 'f', 1) : QString(),
                                 QString::number(p.alarms),
                                 Field(p.outcome)};
        TerminalOutput::Out(fields.join(QLatin1Char('\t')) + QLatin1Char('\n'));
    }
    return 0;
}

int Export(const RecordReader& reader, const HistoryCli::Invocation& in) {
    const QList<PreparationSummary> found = reader.matches(in.preparation, in.from);
    if (found.isEmpty())
        return Fail(QStringLiteral("preparazione non trovata: ") + in.preparation, 2);
    if (found.size() > 1) {
        QString message = QStringLiteral("%1 preparazioni si chiamano \"%2\"; sceglierne una con "
                                         "--preparation ID:")
                              .arg(found.size())
                              .arg(in.preparation);
        for (const PreparationSummary& p : found)
            message += QStringLiteral("\n  %1\t%2")
                           .arg(p.id)
                           .arg(RecordFormat::Iso(p.startMs, p.utcOffset));
        return Fail(message, 2);
    }
    // Everything is read, and checked against the record's own count, before a file is written:
    // a damaged record gives no file at all.
    QString error;
    const auto run = reader.run(found.first().id, !in.csv.isEmpty(), &error);
    if (!run)
        return Fail(error);
    if (!in.csv.isEmpty() &&
        !CsvExport::WriteSamples(in.csv, run->preparation, run->samples, &error))
        return Fail(in.csv + QStringLiteral(": ") + error);
    if (!in.events.isEmpty() &&
        !CsvExport::WriteEvents(in.events, run->preparation, run->events, &error))
        return Fail(in.events + QStringLiteral(": ") + error);
    if (!in.pdf.isEmpty() &&
        !PdfReport::Write(in.pdf, run->preparation, run->samples, run->events, &error))
        return Fail(in.pdf + QStringLiteral(": ") + error);
    return 0;
}

} // namespace

QString HistoryCli::Usage() {
    return QStringLiteral(
        "Uso: calidra-history [--database FILE]\n"
        "     calidra-history [--database FILE] list\n"
        "     calidra-history [--database FILE] export --preparation NOME|ID\n"
        "                     [--from AAAA-MM-GG] [--csv FILE] [--events FILE] [--pdf FILE]\n"
        "     calidra-history [--database FILE] backup FILE\n"
        "     calidra-history --version | --help\n"
        "Storico delle preparazioni registrate dalla console Calidra. Senza comando apre la\n"
        "finestra; list, export e backup non ne hanno bisogno. --preparation accetta il nome o\n"
        "l'id mostrato da list; un nome usato da più preparazioni va scelto per id.\n"
        "Orari: ora locale del luogo di registrazione, con la differenza da UTC.\n"
        "Uscita: 0 fatto; 2 riga di comando non valida, preparazione non trovata o ambigua;\n"
        "1 altro errore.\n");
}

std::optional<HistoryCli::Invocation> HistoryCli::Parse(const QStringList& arguments,
                                                        QString* error) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    Invocation in;
    bool commandGiven = false;
    bool help = false;
    bool version = false;
    QStringList positional;
    QStringList exportOnly;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString option = arguments.at(i);
        if (!option.startsWith(QLatin1String("--"))) {
            if (!commandGiven) {
                if (option == QLatin1String("list"))
                    in.kind = Kind::List;
                else if (option == QLatin1String("export"))
                    in.kind = Kind::Export;
                else if (option == QLatin1String("backup"))
                    in.kind = Kind::Backup;
                else
                    return fail(QStringLiteral("comando sconosciuto: ") + option);
                commandGiven = true;
            } else {
                positional << option;
            }
            continue;
        }
        if (option == QLatin1String("--help")) {
            help = true;
            continue;
        }
        if (option == QLatin1String("--version")) {
            version = true;
            continue;
        }
        QString value;
        const qsizetype equals = option.indexOf(QLatin1Char('='));
        if (equals > 0) {
            value = option.mid(equals + 1);
            option.truncate(equals);
        }
        static const QStringList withValue{
            QStringLiteral("--database"), QStringLiteral("--preparation"), QStringLiteral("--from"),
            QStringLiteral("--csv"),      QStringLiteral("--events"),      QStringLiteral("--pdf")};
        if (!withValue.contains(option))
            return fail(QStringLiteral("opzione sconosciuta: ") + option);
        if (equals < 0) {
            if (i + 1 >= arguments.size())
                return fail(QStringLiteral("manca il valore di ") + option);
            value = arguments.at(++i);
        }
        if (value.isEmpty())
            return fail(QStringLiteral("valore vuoto per ") + option);
        if (option == QLatin1String("--database")) {
            in.database = value;
            continue;
        }
        exportOnly << option;
        if (option == QLatin1String("--preparation")) {
            in.preparation = value;
        } else if (option == QLatin1String("--from")) {
            in.from = QDate::fromString(value, Qt::ISODate);
            if (!in.from.isValid())
                return fail(QStringLiteral("data non valida (AAAA-MM-GG): ") + value);
        } else if (option == QLatin1String("--csv")) {
            in.csv = value;
        } else if (option == QLatin1String("--events")) {
            in.events = value;
        } else {
            in.pdf = value;
        }
    }
    if (help || version) {
        in.kind = help ? Kind::Help : Kind::Version;
        return in;
    }
    if (in.kind != Kind::Export && !exportOnly.isEmpty())
        return fail(exportOnly.first() + QStringLiteral(" vale solo per export"));
    if (in.kind == Kind::Backup) {
        if (positional.size() != 1)
            return fail(QStringLiteral("backup vuole un file"));
        in.copy = positional.first();
        return in;
    }
    if (!positional.isEmpty())
        return fail(QStringLiteral("argomento inatteso: ") + positional.first());
    if (in.kind == Kind::Export) {
        if (in.preparation.isEmpty())
            return fail(QStringLiteral("manca --preparation"));
        if (in.csv.isEmpty() && in.events.isEmpty() && in.pdf.isEmpty())
            return fail(QStringLiteral("nessun file richiesto (--csv, --events, --pdf)"));
    }
    return in;
}

QString HistoryCli::DatabasePath(const Invocation& invocation) {
    if (!invocation.database.isEmpty())
        return invocation.database;
    return RecordSchema::DatabasePath(ConsoleConfig().documentsDirOrDefault());
}

int HistoryCli::Run(const Invocation& invocation) {
    const QString database = DatabasePath(invocation);
    if (invocation.kind == Kind::Backup) {
        QString error;
        return RecordBackup::Write(database, invocation.copy, &error) ? 0 : Fail(error);
    }
    const RecordReader reader(database);
    if (!reader.isOpen())
        return Fail(QStringLiteral("registro non leggibile: ") + reader.error());
    if (invocation.kind == Kind::List)
        return List(reader);
    return Export(reader, invocation);
}
