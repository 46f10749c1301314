#include "history/HistoryCli.h"

#include "core/ConsoleConfig.h"
#include "core/DeploymentSettings.h"
#include "core/LogCategories.h"
#include "core/TerminalOutput.h"
#include "record/CsvExport.h"
#include "record/OperatorName.h"
#include "record/PdfReport.h"
#include "record/RecordBackup.h"
#include "record/RecordChain.h"
#include "record/RecordFormat.h"
#include "record/RecordNotes.h"
#include "record/RecordReader.h"
#include "record/RecordSchema.h"

#include <QDateTime>
#include <QMap>
#include <algorithm>
#include <variant>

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

// The one preparation a name or id names; else the exit status, said on standard error.
std::variant<PreparationSummary, int> Choose(const RecordReader& reader, const QString& nameOrId,
                                             QDate from, const QString& option) {
    const QList<PreparationSummary> found = reader.matches(nameOrId, from);
    if (found.isEmpty())
        return Fail(QStringLiteral("preparazione non trovata: ") + nameOrId, 2);
    if (found.size() > 1) {
        QString message = QStringLiteral("%1 preparazioni si chiamano \"%2\"; sceglierne una con "
                                         "%3 ID:")
                              .arg(found.size())
                              .arg(nameOrId, option);
        for (const PreparationSummary& p : found)
            message += QStringLiteral("\n  %1\t%2")
                           .arg(p.id)
                           .arg(RecordFormat::Iso(p.startMs, p.utcOffset));
        return Fail(message, 2);
    }
    return found.first();
}

int Export(const RecordReader& reader, const HistoryCli::Invocation& in) {
    const auto chosen = Choose(reader, in.preparation, in.from, QStringLiteral("--preparation"));
    if (const int* code = std::get_if<int>(&chosen))
        return *code;
    std::optional<PreparationSummary> reference;
    if (!in.reference.isEmpty()) {
        const auto found = Choose(reader, in.reference, QDate(), QStringLiteral("--reference"));
        if (const int* code = std::get_if<int>(&found))
            return *code;
        reference = std::get<PreparationSummary>(found);
    }
    // Everything is read, and checked against the record's own count, before a file is written:
    // a damaged record gives no file at all.
    QString error;
    const auto run = reader.run(std::get<PreparationSummary>(chosen).id, !in.csv.isEmpty(), &error);
    if (!run)
        return Fail(error);
    if (!in.csv.isEmpty() &&
        !CsvExport::WriteSamples(in.csv, run->preparation, run->samples, &error))
        return Fail(in.csv + QStringLiteral(": ") + error);
    if (!in.events.isEmpty() &&
        !CsvExport::WriteEvents(in.events, run->preparation, run->events, &error))
        return Fail(in.events + QStringLiteral(": ") + error);
    if (in.pdf.isEmpty())
        return 0;
    PdfReport::Contents contents{*run, std::nullopt, false, std::nullopt};
    if (reference) {
        auto other = reader.run(reference->id, false, &error);
        if (!other)
            return Fail(QStringLiteral("riferimento non leggibile: ") + error);
        contents.reference = std::move(*other);
        contents.alignPhase1 = in.alignPhase1;
    }
    contents.chain = reader.verify(run->preparation.id, &error);
    if (!contents.chain)
        return Fail(error);
    if (!PdfReport::Write(in.pdf, contents, &error))
        return Fail(in.pdf + QStringLiteral(": ") + error);
    return 0;
}

// An ISO 8601 time; one without an offset is the local time where the preparation was recorded.
std::optional<qint64> NoteTime(const QString& text, const PreparationSummary& p) {
    if (text.isEmpty())
        return QDateTime::currentMSecsSinceEpoch();
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    if (parsed.timeSpec() == Qt::LocalTime)
        return QDateTime(parsed.date(), parsed.time(), Qt::OffsetFromUTC, p.utcOffset)
            .toMSecsSinceEpoch();
    return parsed.toMSecsSinceEpoch();
}

int Note(const QString& database, const RecordReader& reader, const HistoryCli::Invocation& in) {
    const auto chosen = Choose(reader, in.preparation, in.from, QStringLiteral("--preparation"));
    if (const int* code = std::get_if<int>(&chosen))
        return *code;
    const PreparationSummary& p = std::get<PreparationSummary>(chosen);
    const auto at = NoteTime(in.at, p);
    if (!at)
        return Fail(QStringLiteral("ora non valida (AAAA-MM-GGTHH:MM:SS): ") + in.at, 2);
    QString error;
    if (!RecordNotes::Add(database, p.id, *at, in.text, HistoryCli::Author(), &error))
        return Fail(error);
    TerminalOutput::Out(QStringLiteral("Nota aggiunta a \"%1\" alle %2 %3\n")
                            .arg(Field(p.displayName()), RecordFormat::DateTime(*at, p.utcOffset),
                                 RecordFormat::Offset(p.utcOffset)));
    return 0;
}

// Every preparation, oldest first, or the one named; stops at the first that no longer matches.
int Verify(const RecordReader& reader, const HistoryCli::Invocation& in) {
    QList<PreparationSummary> preparations;
    if (!in.preparation.isEmpty()) {
        const auto chosen =
            Choose(reader, in.preparation, in.from, QStringLiteral("--preparation"));
        if (const int* code = std::get_if<int>(&chosen))
            return *code;
        preparations << std::get<PreparationSummary>(chosen);
    } else {
        QString error;
        preparations = reader.list({}, {}, {}, &error);
        if (!error.isEmpty())
            return Fail(error);
        std::reverse(preparations.begin(), preparations.end());
    }
    bool anyChained = false;
    for (const PreparationSummary& p : preparations) {
        QString error;
        const auto check = reader.verify(p.id, &error);
        if (!check)
            return Fail(error);
        const QString head = QString::number(p.id) + QLatin1Char('\t') + Field(p.displayName());
        if (check->state == ChainCheck::State::Altered)
            return Fail(QStringLiteral("non integro: preparazione \"%1\" (id %2) dalle %3 %4: %5")
                            .arg(Field(p.displayName()))
                            .arg(p.id)
                            .arg(RecordFormat::DateTime(*check->fromMs, p.utcOffset),
                                 RecordFormat::Offset(p.utcOffset), check->reason));
        if (check->state == ChainCheck::State::Unverifiable) {
            TerminalOutput::Out(head + QStringLiteral("\tnon verificabile\n"));
            continue;
        }
        anyChained = true;
        QString state = QStringLiteral("integro");
        if (check->fromMs)
            state += QStringLiteral(" dalle ") +
                     RecordFormat::DateTime(*check->fromMs, p.utcOffset) +
                     QStringLiteral(" (righe precedenti non verificabili)");
        TerminalOutput::Out(head + QLatin1Char('\t') + state + QLatin1Char('\t') +
                            RecordChain::Fingerprint(check->lastHash) + QLatin1Char('\n'));
    }
    TerminalOutput::Out(anyChained ? QStringLiteral("integro\n")
                                   : QStringLiteral("non verificabile\n"));
    return 0;
}

} // namespace

QString HistoryCli::Usage() {
    return QStringLiteral(
        "Uso: calidra-history [--database FILE]\n"
        "     calidra-history [--database FILE] list\n"
        "     calidra-history [--database FILE] export --preparation NOME|ID\n"
        "                     [--from AAAA-MM-GG] [--csv FILE] [--events FILE] [--pdf FILE]\n"
        "                     [--reference NOME|ID [--align start|phase1]]\n"
        "     calidra-history [--database FILE] note --preparation NOME|ID [--at ORA-ISO] TESTO\n"
        "     calidra-history [--database FILE] verify [--preparation NOME|ID]\n"
        "     calidra-history [--database FILE] backup FILE\n"
        "     calidra-history --version | --help\n"
        "Storico delle preparazioni registrate dalla console Calidra. Senza comando apre la\n"
        "finestra; gli altri comandi non ne hanno bisogno. --preparation accetta il nome o\n"
        "l'id mostrato da list; un nome usato da più preparazioni va scelto per id.\n"
        "--reference disegna nel PDF un'altra preparazione sotto la curva, allineata\n"
        "all'inizio (start) o all'inizio della fase 1 (phase1).\n"
        "note aggiunge una nota con l'utente che la scrive (o [Record] Operator= di\n"
        "calidra.ini), all'ora data (senza differenza da UTC: ora locale del luogo di\n"
        "registrazione) o adesso; è l'unica scrittura che il programma fa sul registro.\n"
        "verify ricalcola la catena delle impronte: \"integro\", oppure la prima\n"
        "preparazione e l'ora da cui le righe non corrispondono più.\n"
        "Orari: ora locale del luogo di registrazione, con la differenza da UTC.\n"
        "Uscita: 0 fatto (verify: integro); 2 riga di comando non valida, preparazione non\n"
        "trovata o ambigua; 1 altro errore (verify: registro alterato).\n");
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
    QStringList given; // options other than --database, to check against the command
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString option = arguments.at(i);
        if (!option.startsWith(QLatin1String("--"))) {
            if (!commandGiven) {
                static const QList<std::pair<const char*, Kind>> commands{{"list", Kind::List},
                                                                          {"export", Kind::Export},
                                                                          {"note", Kind::Note},
                                                                          {"verify", Kind::Verify},
                                                                          {"backup", Kind::Backup}};
                const auto command =
                    std::find_if(commands.begin(), commands.end(),
                                 [&](const auto& c) { return option == QLatin1String(c.first); });
                if (command == commands.end())
                    return fail(QStringLiteral("comando sconosciuto: ") + option);
                in.kind = command->second;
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
            QStringLiteral("--database"),  QStringLiteral("--preparation"),
            QStringLiteral("--from"),      QStringLiteral("--csv"),
            QStringLiteral("--events"),    QStringLiteral("--pdf"),
            QStringLiteral("--reference"), QStringLiteral("--align"),
            QStringLiteral("--at")};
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
        given << option;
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
        } else if (option == QLatin1String("--pdf")) {
            in.pdf = value;
        } else if (option == QLatin1String("--reference")) {
            in.reference = value;
        } else if (option == QLatin1String("--align")) {
            if (value != QLatin1String("start") && value != QLatin1String("phase1"))
                return fail(QStringLiteral("--align vuole start o phase1: ") + value);
            in.alignPhase1 = value == QLatin1String("phase1");
        } else {
            in.at = value;
        }
    }
    if (help || version) {
        in.kind = help ? Kind::Help : Kind::Version;
        return in;
    }
    // Which command each option belongs to.
    const QMap<QString, QList<Kind>> belongs{
        {QStringLiteral("--preparation"), {Kind::Export, Kind::Note, Kind::Verify}},
        {QStringLiteral("--from"), {Kind::Export, Kind::Note, Kind::Verify}},
        {QStringLiteral("--csv"), {Kind::Export}},
        {QStringLiteral("--events"), {Kind::Export}},
        {QStringLiteral("--pdf"), {Kind::Export}},
        {QStringLiteral("--reference"), {Kind::Export}},
        {QStringLiteral("--align"), {Kind::Export}},
        {QStringLiteral("--at"), {Kind::Note}}};
    for (const QString& option : given)
        if (!belongs.value(option).contains(in.kind))
            return fail(option + QStringLiteral(" non vale per questo comando"));
    if (in.kind == Kind::Backup) {
        if (positional.size() != 1)
            return fail(QStringLiteral("backup vuole un file"));
        in.copy = positional.first();
        return in;
    }
    if (in.kind == Kind::Note) {
        if (in.preparation.isEmpty())
            return fail(QStringLiteral("manca --preparation"));
        // The words of an unquoted note are one text.
        in.text = positional.join(QLatin1Char(' '));
        if (in.text.trimmed().isEmpty())
            return fail(QStringLiteral("manca il testo della nota"));
        return in;
    }
    if (!positional.isEmpty())
        return fail(QStringLiteral("argomento inatteso: ") + positional.first());
    if (in.kind == Kind::Export) {
        if (in.preparation.isEmpty())
            return fail(QStringLiteral("manca --preparation"));
        if (in.csv.isEmpty() && in.events.isEmpty() && in.pdf.isEmpty())
            return fail(QStringLiteral("nessun file richiesto (--csv, --events, --pdf)"));
        if (in.pdf.isEmpty() && !in.reference.isEmpty())
            return fail(QStringLiteral("--reference vale solo con --pdf"));
        if (in.reference.isEmpty() && given.contains(QStringLiteral("--align")))
            return fail(QStringLiteral("--align vale solo con --reference"));
    }
    return in;
}

QString HistoryCli::DatabasePath(const Invocation& invocation) {
    if (!invocation.database.isEmpty())
        return invocation.database;
    return RecordSchema::DatabasePath(ConsoleConfig().documentsDirOrDefault());
}

QString HistoryCli::Author() {
    // The same calidra.ini the console beside reads, for a lab that shares one account.
    ConsoleConfig config;
    const QString settings = DeploymentSettings::FileName(config.settingsDirOrDefault());
    for (const QString& problem : DeploymentSettings::Apply(settings, config))
        qCWarning(lcHistory).noquote() << problem;
    return OperatorName::Resolve(config.recordOperator);
}

int HistoryCli::Run(const Invocation& invocation) {
    const QString database = DatabasePath(invocation);
    if (invocation.kind == Kind::Backup) {
        QString error;
        return RecordBackup::Write(database, invocation.copy, &error) ? 0 : Fail(error);
    }
    // Even a note is looked up read-only first: the record is opened for writing only to add it.
    const RecordReader reader(database);
    if (!reader.isOpen())
        return Fail(QStringLiteral("registro non leggibile: ") + reader.error());
    switch (invocation.kind) {
    case Kind::List:
        return List(reader);
    case Kind::Note:
        return Note(database, reader, invocation);
    case Kind::Verify:
        return Verify(reader, invocation);
    default:
        return Export(reader, invocation);
    }
}
