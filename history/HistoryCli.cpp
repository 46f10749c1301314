/*
 * Turns the arguments of the history command line into an Invocation and carries it out against
 * the record database. Parse checks each option against the command it belongs to, and Run then
 * dispatches on the command. Backup and restore work on the database file directly. Every other
 * command first opens a read-only RecordReader and passes the database path on to the record
 * modules that write notes or signatures. Commands that name a preparation go through Choose,
 * which yields exactly one summary or an exit status. Messages go to standard error through Fail
 * and results to standard output, with exit status 2 for a preparation that is not found or is
 * ambiguous and 1 for other failures and for verify findings.
 */
#include "history/HistoryCli.h"

#include "core/ConsoleConfig.h"
#include "core/DeploymentSettings.h"
#include "core/LogCategories.h"
#include "core/TerminalOutput.h"
#include "history/PamCheck.h"
#include "record/CsvExport.h"
#include "record/EventText.h"
#include "record/OperatorName.h"
#include "record/PdfReport.h"
#include "record/RecordBackup.h"
#include "record/RecordChain.h"
#include "record/RecordFormat.h"
#include "record/RecordNotes.h"
#include "record/RecordReader.h"
#include "record/RecordRestore.h"
#include "record/RecordSchema.h"
#include "record/RecordSignatures.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <algorithm>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <variant>

namespace {

using Kind = HistoryCli::Invocation::Kind;

// What a command line tool says on standard error: the reason it stopped, for the one who ran it.
int Fail(const QString& message, int code = 1) {
    // Every message carries the tool's name so it stands apart from other shell output; the code
    // is handed back so callers can write `return Fail(...)` in one step.
    TerminalOutput::Error(QStringLiteral("calidra-history: ") + message);
    return code;
}

// One line per preparation, one field per tab: no control character may break them.
QString Field(QString text) {
    // Control characters, tab and newline among them, become spaces and the length stays the same,
    // so "A\tB" prints as "A B" and a name cannot add a column or a row.
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return text;
}

// Prints one tab-separated row per preparation: id, name, device, ISO start, duration in seconds,
// highest value to one decimal, alarm count and outcome, then any signatures joined by "; ". A
// missing value leaves its column empty.
int List(const RecordReader& reader) {
    QString error;
    // With empty filters the list holds every preparation. A failure shows only in the error
    // string, not in the result, so the string is what gets checked.
    const QList<PreparationSummary> preparations = reader.list({}, {}, {}, &error);
    if (!error.isEmpty())
        return Fail(error);
    // Signatures are fetched once for all preparations and then looked up by id for each row.
    const auto signatures = reader.signatures(&error);
    if (!error.isEmpty())
        return Fail(error);
    for (const PreparationSummary& p : preparations) {
        // A preparation with no end time is measured up to its last sample. The span is divided by
        // 1000 with integer division, so 90500 prints as 90. When Span gives nothing, the column
        // stays empty.
        const auto span = RecordFormat::Span(p.startMs, p.endMs.value_or(p.lastSampleMs));
        const QStringList fields{QString::number(p.id),
                                 Field(p.displayName()),
                                 Field(p.deviceName),
                                 RecordFormat::Iso(p.startMs, p.utcOffset),
                                 span ? QString::number(*span / 1000) : QString(),
                                 p.highest ? QString::number(*p.highest, 'f', 1) : QString(),
                                 QString::number(p.alarms),
                                 Field(p.outcome)};
        // The trailing underscore keeps the name clear of the `signed` keyword.
        QStringList signed_;
        if (const auto s = signatures.find(p.id); s != signatures.end())
            for (const EventRow& e : s->second)
                signed_ << Field(EventText::Signature(e, p.utcOffset));
        // The signature column is added only when there is at least one signature, so an unsigned
        // row has exactly eight fields.
        TerminalOutput::Out(fields.join(QLatin1Char('\t')) +
                            (signed_.isEmpty()
                                 ? QString()
                                 : QLatin1Char('\t') + signed_.join(QStringLiteral("; "))) +
                            QLatin1Char('\n'));
    }
    return 0;
}

// The one preparation a name or id names; else the exit status, said on standard error.
std::variant<PreparationSummary, int> Choose(const RecordReader& reader, const QString& nameOrId,
                                             QDate from, const QString& option) {
    // The date narrows the search by start. The lookup for --reference passes an invalid QDate.
    const QList<PreparationSummary> found = reader.matches(nameOrId, from);
    if (found.isEmpty())
        return Fail(QStringLiteral("preparazione non trovata: ") + nameOrId, 2);
    // Several matches are an error rather than a pick. The message lists each match's id and start
    // time so the user can repeat the command with the id after the option it names, and the exit
    // status is 2, as for no match.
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

// Resolves the preparation and an optional reference, reads the run, then writes the CSV of
// samples, the CSV of events and the PDF, in that order. A failure in a later write returns after
// the earlier files are already written.
int Export(const RecordReader& reader, const HistoryCli::Invocation& in) {
    const auto chosen = Choose(reader, in.preparation, in.from, QStringLiteral("--preparation"));
    if (const int* code = std::get_if<int>(&chosen))
        return *code;
    // The reference is resolved before anything is read, so an unknown or ambiguous reference
    // exits with 2 before any file is touched.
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
    // The second argument is true only when --csv was given.
    const auto run = reader.run(std::get<PreparationSummary>(chosen).id, !in.csv.isEmpty(), &error);
    if (!run)
        return Fail(error);
    if (!in.csv.isEmpty() &&
        !CsvExport::WriteSamples(in.csv, run->preparation, run->samples, &error))
        return Fail(in.csv + QStringLiteral(": ") + error);
    if (!in.events.isEmpty() &&
        !CsvExport::WriteEvents(in.events, run->preparation, run->events, &error))
        return Fail(in.events + QStringLiteral(": ") + error);
    // Without --pdf, neither the reference nor the chain is ever read.
    if (in.pdf.isEmpty())
        return 0;
    // The contents start with no reference, alignment at the start and no chain result; the steps
    // below fill these in.
    PdfReport::Contents contents{*run, std::nullopt, false, std::nullopt};
    if (reference) {
        // The reference is read with the flag false, as is done when no CSV is asked for.
        auto other = reader.run(reference->id, false, &error);
        if (!other)
            return Fail(QStringLiteral("riferimento non leggibile: ") + error);
        contents.reference = std::move(*other);
        contents.alignPhase1 = in.alignPhase1;
    }
    // Only a check that cannot run stops the export; a result that reports an altered chain still
    // goes into the report.
    contents.chain = reader.verify(run->preparation.id, &error);
    if (!contents.chain)
        return Fail(error);
    if (!PdfReport::Write(in.pdf, contents, &error))
        return Fail(in.pdf + QStringLiteral(": ") + error);
    return 0;
}

// An ISO 8601 time; one without an offset is the local time where the preparation was recorded.
std::optional<qint64> NoteTime(const QString& text, const PreparationSummary& p) {
    // An empty --at means now.
    if (text.isEmpty())
        return QDateTime::currentMSecsSinceEpoch();
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    // An ISO text with no offset parses as local time. It is rebuilt with the preparation's offset
    // in seconds instead of the machine's zone, so "10:00" for a preparation recorded at +3600
    // gives 09:00 UTC. A text with "Z" or "+hh:mm" keeps its own offset.
    if (parsed.timeSpec() == Qt::LocalTime)
        return QDateTime(parsed.date(), parsed.time(), Qt::OffsetFromUTC, p.utcOffset)
            .toMSecsSinceEpoch();
    return parsed.toMSecsSinceEpoch();
}

// Resolves the preparation and the note time, then adds a note, or a correction of note N, through
// RecordNotes with the author from Author(). It prints a confirmation on success.
int Note(const QString& database, const RecordReader& reader, const HistoryCli::Invocation& in) {
    const auto chosen = Choose(reader, in.preparation, in.from, QStringLiteral("--preparation"));
    if (const int* code = std::get_if<int>(&chosen))
        return *code;
    const PreparationSummary& p = std::get<PreparationSummary>(chosen);
    // For a correction Parse guarantees --at is empty, so this gives the current time, and the
    // correction branch does not use it.
    const auto at = NoteTime(in.at, p);
    if (!at)
        return Fail(QStringLiteral("ora non valida (AAAA-MM-GGTHH:MM:SS): ") + in.at, 2);
    QString error;
    if (in.corrects) {
        if (!RecordNotes::Correct(database, p.id, *in.corrects, in.text, in.reason,
                                  HistoryCli::Author(), &error))
            return Fail(error);
        // The confirmation gives the corrected note's number and no time, because the correction
        // keeps the moment of the note it corrects.
        TerminalOutput::Out(QStringLiteral("Correzione della nota %1 aggiunta a \"%2\"\n")
                                .arg(*in.corrects)
                                .arg(Field(p.displayName())));
        return 0;
    }
    if (!RecordNotes::Add(database, p.id, *at, in.text, HistoryCli::Author(), &error))
        return Fail(error);
    // The time is shown in the preparation's own offset, followed by that offset, not in the
    // machine's zone.
    TerminalOutput::Out(QStringLiteral("Nota aggiunta a \"%1\" alle %2 %3\n")
                            .arg(Field(p.displayName()), RecordFormat::DateTime(*at, p.utcOffset),
                                 RecordFormat::Offset(p.utcOffset)));
    return 0;
}

// The anchors in `path` against the record: each one it no longer matches said on standard error;
// how many, or nothing when the file cannot be used (said too).
std::optional<int> CheckAnchors(const RecordReader& reader, const QString& path) {
    QFile file(path);
    // 256 × 1024 × 1024 = 268435456 bytes, the most an anchors file may hold.
    constexpr qint64 kLargest = 256 * 1024 * 1024;
    if (!QFileInfo(path).isFile()) { // a pipe or a device would never end
        Fail(path + QStringLiteral(": non è un file"));
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        Fail(path + QStringLiteral(": ") + file.errorString());
        return std::nullopt;
    }
    // The size is checked after opening, and the read below is capped at the same limit, so a file
    // that grows after the check still yields at most kLargest bytes.
    if (file.size() > kLargest) {
        Fail(path + QStringLiteral(": file delle ancore troppo grande"));
        return std::nullopt;
    }
    QString error;
    const auto anchors = ChainAnchors::Parse(file.read(kLargest), &error);
    if (!anchors) {
        Fail(path + QStringLiteral(": ") + error);
        return std::nullopt;
    }
    // A nullopt means the comparison could not be made; an empty list means every anchor matched.
    const auto mismatches = reader.checkAnchors(*anchors, &error);
    if (!mismatches) {
        Fail(error);
        return std::nullopt;
    }
    // An anchor without a preparation id concerns the record as a whole. Otherwise the
    // preparation's name is looked up, and only the bare id is shown when it is no longer found.
    for (const ChainAnchors::Mismatch& m : *mismatches) {
        QString where = QStringLiteral("registro");
        if (m.anchor.preparationId) {
            const auto p = reader.preparation(*m.anchor.preparationId);
            where = p ? QStringLiteral("preparazione \"%1\" (id %2)")
                            .arg(Field(p->displayName()))
                            .arg(p->id)
                      : QStringLiteral("preparazione id %1").arg(*m.anchor.preparationId);
        }
        TerminalOutput::Error(
            QStringLiteral("calidra-history: non integro: %1 non corrisponde all'ancora (riga %2, "
                           "impronta %3): %4")
                .arg(where)
                .arg(m.anchor.line)
                .arg(RecordChain::Fingerprint(m.anchor.hash), m.reason));
    }
    // The summary goes to standard output even when there are mismatches. The count returned is
    // added to Verify's findings.
    TerminalOutput::Out(QStringLiteral("ancore: %1 confrontate, %2 non corrispondenti\n")
                            .arg(anchors->size())
                            .arg(mismatches->size()));
    return int(mismatches->size());
}

// Every preparation, oldest first, and the chain across the file; or the one named. Every finding
// is said on standard error with its preparation and time, then one line sums up.
int Verify(const RecordReader& reader, const HistoryCli::Invocation& in) {
    QList<PreparationSummary> preparations;
    // With no --preparation, every preparation is checked, along with the chain across the whole
    // file.
    const bool whole = in.preparation.isEmpty();
    if (!whole) {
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
        // Reversing the list's order puts the oldest preparation first.
        std::reverse(preparations.begin(), preparations.end());
    }
    // chained counts intact preparations and links sums their links. findings counts altered
    // preparations, findings in the file and anchor mismatches, and it alone decides the exit
    // status.
    int chained = 0;
    int unverifiable = 0;
    int alteredPreparations = 0;
    int findings = 0;
    qint64 links = 0;
    // Holds each checked preparation's UTC offset, so findings in the file are shown in that
    // preparation's time. It also tells which ids still exist.
    QMap<qint64, qint32> offsets;
    for (const PreparationSummary& p : preparations) {
        offsets.insert(p.id, p.utcOffset);
        QString error;
        const auto check = reader.verify(p.id, &error);
        // A check that cannot run stops everything with status 1 and no summary.
        if (!check)
            return Fail(error);
        const QString head = QString::number(p.id) + QLatin1Char('\t') + Field(p.displayName());
        // An altered preparation is reported on standard error from fromMs, or from its start when
        // fromMs is absent. Its row on standard output gets the last hash's fingerprint when there
        // is one.
        if (check->state == ChainCheck::State::Altered) {
            ++alteredPreparations;
            ++findings;
            TerminalOutput::Error(
                QStringLiteral("calidra-history: non integro: preparazione \"%1\" (id %2) dalle "
                               "%3 %4: %5")
                    .arg(Field(p.displayName()))
                    .arg(p.id)
                    .arg(RecordFormat::DateTime(check->fromMs.value_or(p.startMs), p.utcOffset),
                         RecordFormat::Offset(p.utcOffset), check->reason));
            TerminalOutput::Out(
                head + QStringLiteral("\tnon integro") +
                (check->lastHash.isEmpty()
                     ? QString()
                     : QLatin1Char('\t') + RecordChain::Fingerprint(check->lastHash)) +
                QLatin1Char('\n'));
            continue;
        }
        // An unverifiable preparation is not a finding: it is counted and shown, but it does not
        // change the exit status.
        if (check->state == ChainCheck::State::Unverifiable) {
            ++unverifiable;
            TerminalOutput::Out(head + QStringLiteral("\tnon verificabile\n"));
            continue;
        }
        ++chained;
        links += check->links;
        QString state = QStringLiteral("integro");
        // An intact result can still be partial: it may rest on an earlier chain, or be verified
        // only from fromMs onward.
        if (check->earlierChain)
            state += QStringLiteral(" (catena precedente)");
        if (check->fromMs)
            state += QStringLiteral(" dalle ") +
                     RecordFormat::DateTime(*check->fromMs, p.utcOffset) +
                     QStringLiteral(" (righe precedenti non verificabili)");
        TerminalOutput::Out(head + QLatin1Char('\t') + state + QLatin1Char('\t') +
                            RecordChain::Fingerprint(check->lastHash) + QLatin1Char('\n'));
    }
    // The check across the file runs only for the whole record, never for a single named
    // preparation.
    if (whole) {
        QString error;
        const auto file = reader.verifyFile(&error);
        if (!file)
            return Fail(error);
        // A finding for a preparation not in the map uses the offset of the last one listed, the
        // newest after the reversal, or 0 when the record has none.
        const qint32 fallback = preparations.isEmpty() ? 0 : preparations.last().utcOffset;
        for (const ChainVerifier::Finding& f : *file) {
            ++findings;
            const qint32 offset = offsets.value(f.preparationId, fallback);
            // Id 0 stands for the record itself. An id missing from the listed preparations is
            // reported as deleted.
            const QString where =
                f.preparationId == 0 ? QStringLiteral("registro")
                : offsets.contains(f.preparationId)
                    ? QStringLiteral("preparazione id %1").arg(f.preparationId)
                    : QStringLiteral("preparazione eliminata (id %1)").arg(f.preparationId);
            TerminalOutput::Error(QStringLiteral("calidra-history: non integro: %1 dalle %2 %3: %4")
                                      .arg(where, RecordFormat::DateTime(f.atMs, offset),
                                           RecordFormat::Offset(offset), f.reason));
        }
    }
    // An anchors file that cannot be used ends with 1 at once; CheckAnchors has already said why.
    if (!in.anchors.isEmpty()) {
        const auto mismatches = CheckAnchors(reader, in.anchors);
        if (!mismatches)
            return 1;
        findings += *mismatches;
    }
    // For example, 1 altered preparation, 2 findings in the file and no anchor mismatches print "3
    // problemi trovati, 1 preparazioni alterate su N" and exit with 1.
    if (findings > 0) {
        TerminalOutput::Out(QStringLiteral("non integro: %1 problemi trovati, %2 preparazioni "
                                           "alterate su %3\n")
                                .arg(findings)
                                .arg(alteredPreparations)
                                .arg(preparations.size()));
        return 1;
    }
    // When nothing is intact and nothing was found, as with an empty record or only unverifiable
    // preparations, the result is "non verificabile" with status 0.
    if (chained == 0) {
        TerminalOutput::Out(QStringLiteral("non verificabile\n"));
        return 0;
    }
    // For example, 3 intact preparations with 120 links and 1 unverifiable give "integro
    // (preparazioni: 3, anelli: 120, non verificabili: 1)".
    QString summary =
        QStringLiteral("integro (preparazioni: %1, anelli: %2").arg(chained).arg(links);
    if (unverifiable > 0)
        summary += QStringLiteral(", non verificabili: %1").arg(unverifiable);
    TerminalOutput::Out(summary + QStringLiteral(")\n"));
    return 0;
}

// A line typed on the terminal (prompted on standard error, without echo for a secret) or read
// from a pipe; nothing at the end of the input.
std::optional<QByteArray> ReadLine(const char* prompt, bool secret) {
    // The prompt appears only on a terminal, so input from a pipe is read without one.
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    // Echo is hidden only when the current terminal settings were read, since these are what get
    // restored afterwards.
    const bool hide = terminal && secret && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal)
        TerminalOutput::Prompt(QString::fromUtf8(prompt));
    if (hide) {
        termios quiet = saved;
        // Only ECHO is cleared; line mode stays on, so getline still receives a whole edited line.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (hide) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        TerminalOutput::Error(QString());
    }
    if (!read)
        return std::nullopt;
    QByteArray bytes = QByteArray::fromStdString(line);
    // A trailing carriage return from CRLF input is dropped, so "secret\r" becomes "secret".
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    // The std::string buffer is overwritten before it is released. The returned bytes are a
    // separate copy, which Sign clears after use.
    std::fill(line.begin(), line.end(), '\0');
    return bytes;
}

int Sign(const QString& database, const RecordReader& reader, const HistoryCli::Invocation& in) {
    const auto chosen = Choose(reader, in.preparation, in.from, QStringLiteral("--preparation"));
    if (const int* code = std::get_if<int>(&chosen))
        return *code;
    const PreparationSummary& p = std::get<PreparationSummary>(chosen);
    // The account is asked for before the password. A missing line or an account that is blank
    // after trimming writes no signature.
    const auto account = ReadLine("Account: ", false);
    auto password = ReadLine("Password: ", true);
    if (!account || !password || account->trimmed().isEmpty())
        return Fail(QStringLiteral("account o password mancanti: firma non scritta"));
    const QString user = QString::fromUtf8(account->trimmed());
    // The password is zeroed right after the PAM check, whether or not it was accepted.
    const PamCheck::Result checked = PamCheck::Authenticate(user, *password);
    password->fill('\0');
    if (!checked.accepted)
        return Fail(checked.reason);
    QString error;
    // The signature records the meaning, the account and the full name PamCheck gives for it.
    if (!RecordSignatures::Sign(database, p.id, in.meaning, user, PamCheck::FullName(user), &error))
        return Fail(error);
    // A new reader is opened on the record after the write. Scanning its events from the end
    // prints the last Signature event.
    const RecordReader after(database);
    const auto events = after.events(p.id);
    for (auto e = events.rbegin(); e != events.rend(); ++e)
        if (e->kind == EventKind::Signature) {
            TerminalOutput::Out(EventText::Signature(*e, p.utcOffset) + QStringLiteral(" — \"") +
                                Field(p.displayName()) + QStringLiteral("\"\n"));
            break;
        }
    return 0;
}

} // namespace

// The exit statuses this text lists are those that Fail, Choose and Verify return.
QString HistoryCli::Usage() {
    return QStringLiteral(
        "Uso: calidra-history [--database FILE]\n"
        "     calidra-history [--database FILE] list\n"
        "     calidra-history [--database FILE] export --preparation NOME|ID\n"
        "                     [--from AAAA-MM-GG] [--csv FILE] [--events FILE] [--pdf FILE]\n"
        "                     [--reference NOME|ID [--align start|phase1]]\n"
        "     calidra-history [--database FILE] note --preparation NOME|ID [--at ORA-ISO] TESTO\n"
        "     calidra-history [--database FILE] note --preparation NOME|ID --corrects N\n"
        "                     --reason MOTIVO TESTO\n"
        "     calidra-history [--database FILE] verify [--preparation NOME|ID] [--anchors FILE]\n"
        "     calidra-history [--database FILE] sign --preparation NOME|ID\n"
        "                     --meaning esecuzione|revisione|approvazione\n"
        "     calidra-history [--database FILE] backup [--force] FILE\n"
        "     calidra-history [--database FILE] restore COPIA\n"
        "     calidra-history --version | --help\n"
        "Storico delle preparazioni registrate dalla console Calidra. Senza comando apre la\n"
        "finestra; gli altri comandi non ne hanno bisogno. --preparation accetta il nome o\n"
        "l'id mostrato da list; un nome usato da più preparazioni va scelto per id.\n"
        "--reference disegna nel PDF un'altra preparazione sotto la curva, allineata\n"
        "all'inizio (start) o all'inizio della fase 1 (phase1).\n"
        "note aggiunge una nota con l'utente che la scrive (o [Record] Operator= di\n"
        "calidra.ini), all'ora data (senza differenza da UTC: ora locale del luogo di\n"
        "registrazione) o adesso, mai nel futuro né prima dell'inizio; registra anche quando\n"
        "è stata scritta e da quale account. Una nota non si modifica: --corrects N\n"
        "--reason MOTIVO aggiunge una nota che corregge la nota N e dice perché.\n"
        "verify ricalcola la catena delle impronte: \"integro\", oppure ogni preparazione\n"
        "e ora da cui righe o dati non corrispondono più, poi una riga di riepilogo;\n"
        "--anchors confronta il registro con le impronte conservate altrove (righe di\n"
        "mosquitto_sub -v o un elenco JSON) e nomina ogni preparazione che non corrisponde.\n"
        "restore rimette una copia al posto del registro (console e storico chiusi),\n"
        "conserva accanto il registro sostituito e registra il ripristino nella catena.\n"
        "sign firma la preparazione: chiede l'account e la sua password di sistema\n"
        "(servizio PAM calidra) e registra nome, account, significato, ora e impronta.\n"
        "Orari: ora locale del luogo di registrazione, con la differenza da UTC.\n"
        "Uscita: 0 fatto (verify: integro); 2 riga di comando non valida, preparazione non\n"
        "trovata o ambigua; 1 altro errore (verify: registro alterato).\n");
}

// Makes one pass over the arguments. The first word that is not an option is the command and later
// words are positional. --help and --version override everything, and an option's value comes
// after "=" or as the next argument. Afterwards each option is checked against the command, then
// each command's own requirements.
std::optional<HistoryCli::Invocation> HistoryCli::Parse(const QStringList& arguments,
                                                        QString* error) {
    // Stores the reason when a string was passed and returns nullopt, so every check can end with
    // `return fail(...)`.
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
            // For "note --preparation 3 Fatto presto", the command is Note and the positional
            // words are "Fatto" and "presto"; "3" was taken as the value of --preparation.
            if (!commandGiven) {
                static const QList<std::pair<const char*, Kind>> commands{
                    {"list", Kind::List},     {"export", Kind::Export}, {"note", Kind::Note},
                    {"verify", Kind::Verify}, {"backup", Kind::Backup}, {"restore", Kind::Restore},
                    {"sign", Kind::Sign}};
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
        // --force takes no value and is matched before any "=" split, so "--force=si" is split to
        // "--force" and rejected as unknown.
        if (option == QLatin1String("--force")) {
            in.force = true;
            given << option;
            continue;
        }
        QString value;
        const qsizetype equals = option.indexOf(QLatin1Char('='));
        // Because an option starts with "--", equals can never be 0. "--csv=" splits to an empty
        // value, which is rejected below.
        if (equals > 0) {
            value = option.mid(equals + 1);
            option.truncate(equals);
        }
        static const QStringList withValue{
            QStringLiteral("--database"),  QStringLiteral("--preparation"),
            QStringLiteral("--from"),      QStringLiteral("--csv"),
            QStringLiteral("--events"),    QStringLiteral("--pdf"),
            QStringLiteral("--reference"), QStringLiteral("--align"),
            QStringLiteral("--at"),        QStringLiteral("--corrects"),
            QStringLiteral("--reason"),    QStringLiteral("--anchors"),
            QStringLiteral("--meaning")};
        if (!withValue.contains(option))
            return fail(QStringLiteral("opzione sconosciuta: ") + option);
        // The next argument is taken whatever it looks like, so "--reason --force" makes the
        // reason "--force".
        if (equals < 0) {
            if (i + 1 >= arguments.size())
                return fail(QStringLiteral("manca il valore di ") + option);
            value = arguments.at(++i);
        }
        if (value.isEmpty())
            return fail(QStringLiteral("valore vuoto per ") + option);
        // --database is left out of given, so it is valid with any command or with none.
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
        } else if (option == QLatin1String("--corrects")) {
            bool ok = false;
            const qint64 id = value.toLongLong(&ok);
            if (!ok || id <= 0)
                return fail(QStringLiteral("--corrects vuole il numero di una nota: ") + value);
            in.corrects = id;
        } else if (option == QLatin1String("--reason")) {
            in.reason = value;
        } else if (option == QLatin1String("--anchors")) {
            in.anchors = value;
        } else if (option == QLatin1String("--meaning")) {
            if (!RecordSignatures::Meanings().contains(value))
                return fail(
                    QStringLiteral("--meaning vuole esecuzione, revisione o approvazione: ") +
                    value);
            in.meaning = value;
        } else {
            // --at is the only option from withValue left at this point.
            in.at = value;
        }
    }
    // When both are given, help wins over version.
    if (help || version) {
        in.kind = help ? Kind::Help : Kind::Version;
        return in;
    }
    // Which command each option belongs to.
    const QMap<QString, QList<Kind>> belongs{
        {QStringLiteral("--preparation"), {Kind::Export, Kind::Note, Kind::Verify, Kind::Sign}},
        {QStringLiteral("--from"), {Kind::Export, Kind::Note, Kind::Verify, Kind::Sign}},
        {QStringLiteral("--csv"), {Kind::Export}},
        {QStringLiteral("--events"), {Kind::Export}},
        {QStringLiteral("--pdf"), {Kind::Export}},
        {QStringLiteral("--reference"), {Kind::Export}},
        {QStringLiteral("--align"), {Kind::Export}},
        {QStringLiteral("--at"), {Kind::Note}},
        {QStringLiteral("--corrects"), {Kind::Note}},
        {QStringLiteral("--reason"), {Kind::Note}},
        {QStringLiteral("--anchors"), {Kind::Verify}},
        {QStringLiteral("--meaning"), {Kind::Sign}},
        {QStringLiteral("--force"), {Kind::Backup}}};
    // For example, "list --csv a.csv" fails because --csv belongs only to Export.
    for (const QString& option : given)
        if (!belongs.value(option).contains(in.kind))
            return fail(option + QStringLiteral(" non vale per questo comando"));
    // Backup and restore each take exactly one positional argument: the file to write or the copy
    // to restore.
    if (in.kind == Kind::Backup || in.kind == Kind::Restore) {
        if (positional.size() != 1)
            return fail(in.kind == Kind::Backup ? QStringLiteral("backup vuole un file")
                                                : QStringLiteral("restore vuole la copia"));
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
        // --corrects and --reason must be given together or not at all.
        if (in.corrects.has_value() != !in.reason.isEmpty())
            return fail(QStringLiteral("--corrects e --reason vanno insieme"));
        if (in.corrects && !in.at.isEmpty())
            return fail(QStringLiteral("una correzione vale per il momento della nota corretta: "
                                       "--at non vale con --corrects"));
        return in;
    }
    // Commands other than note, backup and restore take no positional words.
    if (!positional.isEmpty())
        return fail(QStringLiteral("argomento inatteso: ") + positional.first());
    if (in.kind == Kind::Sign && (in.preparation.isEmpty() || in.meaning.isEmpty()))
        return fail(QStringLiteral("sign vuole --preparation e --meaning"));
    if (in.kind == Kind::Export) {
        if (in.preparation.isEmpty())
            return fail(QStringLiteral("manca --preparation"));
        // An export must ask for at least one output file.
        if (in.csv.isEmpty() && in.events.isEmpty() && in.pdf.isEmpty())
            return fail(QStringLiteral("nessun file richiesto (--csv, --events, --pdf)"));
        if (in.pdf.isEmpty() && !in.reference.isEmpty())
            return fail(QStringLiteral("--reference vale solo con --pdf"));
        // given is checked here because alignPhase1 false looks the same whether --align was never
        // given or was given as start.
        if (in.reference.isEmpty() && given.contains(QStringLiteral("--align")))
            return fail(QStringLiteral("--align vale solo con --reference"));
    }
    return in;
}

// --database wins; otherwise the path is derived from the configured documents directory.
QString HistoryCli::DatabasePath(const Invocation& invocation) {
    if (!invocation.database.isEmpty())
        return invocation.database;
    return RecordSchema::DatabasePath(ConsoleConfig().documentsDirOrDefault());
}

// Reads the deployment settings again on each call. Problems found are logged as warnings and do
// not stop the note.
QString HistoryCli::Author() {
    // The same calidra.ini the console beside reads, for a lab that shares one account.
    ConsoleConfig config;
    const QString settings = DeploymentSettings::FileName(config.settingsDirOrDefault());
    for (const QString& problem : DeploymentSettings::Apply(settings, config))
        qCWarning(lcHistory).noquote() << problem;
    return OperatorName::Resolve(config.recordOperator);
}

// Backup and restore run before the record is opened for reading; every other command needs a
// readable record and otherwise ends with 1.
int HistoryCli::Run(const Invocation& invocation) {
    const QString database = DatabasePath(invocation);
    if (invocation.kind == Kind::Backup) {
        // An existing file is kept unless the user says to replace it: a copy of last week is not
        // lost to a command repeated from the shell's history.
        const QFileInfo target(invocation.copy);
        // The target counts as the record when it resolves to the database or its -wal or -shm
        // file. Such a target skips the refusal below and is left to RecordBackup::Write.
        bool theRecord = false; // refused below, as such
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            theRecord = theRecord ||
                        (target.exists() && target.canonicalFilePath() ==
                                                QFileInfo(database + suffix).canonicalFilePath());
        // A dangling symlink counts as an existing target too, since isSymLink holds even when
        // exists does not.
        if (!invocation.force && !theRecord && (target.exists() || target.isSymLink()))
            return Fail(QStringLiteral("%1 esiste già: la copia non è stata scritta (--force per "
                                       "sostituirlo)")
                            .arg(invocation.copy));
        QString error;
        if (!RecordBackup::Write(database, invocation.copy, &error))
            return Fail(error);
        // The copy is reopened only to describe it. If it cannot be opened, success is still
        // reported, just without the summary.
        const RecordReader copy(invocation.copy);
        QString summary;
        if (copy.isOpen()) {
            const QList<PreparationSummary> preparations = copy.list();
            summary = QStringLiteral(" (%1 preparazioni").arg(preparations.size());
            // The chain head gives the last link's number and its hash, shown as a fingerprint.
            if (const auto head = copy.chainHead())
                summary += QStringLiteral(", catena fino all'anello %1, impronta %2")
                               .arg(head->first)
                               .arg(RecordChain::Fingerprint(head->second));
            summary += QLatin1Char(')');
        }
        TerminalOutput::Out(QStringLiteral("Copia del registro scritta in %1%2\n")
                                .arg(QFileInfo(invocation.copy).absoluteFilePath(), summary));
        return 0;
    }
    if (invocation.kind == Kind::Restore) {
        QString error;
        // Restore returns where it kept the replaced record; an empty path means it failed.
        const QString kept = RecordRestore::Restore(database, invocation.copy, &error);
        if (kept.isEmpty())
            return Fail(error);
        TerminalOutput::Out(QStringLiteral("Registro ripristinato da %1; il registro sostituito è "
                                           "conservato in %2\n")
                                .arg(QFileInfo(invocation.copy).absoluteFilePath(), kept));
        return 0;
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
    case Kind::Sign:
        return Sign(database, reader, invocation);
    // Every kind not handled above, Export among them, goes to Export.
    default:
        return Export(reader, invocation);
    }
}
