/*
 * Writes operator notes and their corrections into a record file. Add and Correct clean and bound
 * the text, then fill an Entry with its audit data: when it was written, the system account, and
 * for a correction the corrected note's id and the reason. Append does the write in one immediate
 * transaction: it runs an optional completion step, checks that the preparation exists and that
 * the time is not before its start, inserts the event, extends the chain and commits. On any
 * failure it rolls back, so neither the row nor its chain link is left behind.
 */
#include "record/RecordNotes.h"

#include "record/ChainWriter.h"
#include "record/OperatorName.h"
#include "record/RecordSchema.h"
#include "record/RecordTypes.h"
#include "record/SqliteConnection.h"

#include <QDateTime>
#include <sqlite3.h>

namespace {

// The mask keeps only the primary result code of an extended one, so for example
// SQLITE_BUSY_SNAPSHOT is treated as SQLITE_BUSY.
QString Reason(SqliteConnection& db, const QString& path) {
    const int code = db.errorCode() & 0xFF;
    if (code == SQLITE_READONLY)
        return QStringLiteral("registro in sola lettura, la nota non è stata scritta: ") + path;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        return QStringLiteral("registro occupato, la nota non è stata scritta: riprovare");
    if (code == SQLITE_FULL)
        return QStringLiteral("disco pieno, la nota non è stata scritta");
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        return QStringLiteral("registro danneggiato: ") + db.errorText();
    return QStringLiteral("nota non scritta: ") + db.errorText();
}

bool Refuse(QString* error, const QString& why) {
    if (error)
        *error = why;
    return false;
}

} // namespace

// Control characters and line or paragraph separators become spaces so a note stays on one line,
// then the ends are trimmed: "  a\nb " gives "a b".
QString RecordNotes::Clean(const QString& text) {
    QString clean = text;
    for (QChar& c : clean)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return clean.trimmed();
}

bool RecordNotes::Append(const QString& path, Entry entry, QString* error,
                         const Complete& complete) {
    QString why;
    const auto db = RecordSchema::OpenForNote(path, &why);
    if (!db)
        return Refuse(error, why);
    // IMMEDIATE takes the write lock at once, so a busy record shows up here, before anything has
    // been read or written.
    if (!db->exec("BEGIN IMMEDIATE", nullptr))
        return Refuse(error, Reason(*db, path));
    auto abandon = [&](const QString& reason) {
        db->exec("ROLLBACK", nullptr);
        return Refuse(error, reason);
    };
    // Runs inside the transaction and before the checks below, so a value it sets (a correction's
    // time) is checked against the preparation's start like any other.
    if (complete) {
        const QString refused = complete(*db, entry);
        if (!refused.isEmpty())
            return abandon(refused);
    }
    SqliteStatement known =
        db->prepare(QStringLiteral("SELECT started_ms FROM preparations WHERE id = ?"));
    known.bind(1, entry.preparationId);
    const int found = known.step();
    // No row means the preparation does not exist; any other result code is an error reported
    // through Reason.
    if (found == SQLITE_DONE)
        return abandon(QStringLiteral("preparazione %1 assente").arg(entry.preparationId));
    if (found != SQLITE_ROW)
        return abandon(Reason(*db, path));
    if (entry.timeMs < known.int64(0))
        return abandon(QStringLiteral("l'ora della nota precede l'inizio della preparazione"));
    // Reset so this SELECT is finished before the insert and the chain update run.
    known.reset();

    ChainWriter chain(*db);
    const QByteArray kind = entry.kind.toUtf8();
    const QByteArray detail = entry.detail.toUtf8();
    const QByteArray origin;
    const QByteArray by = entry.author.toUtf8();
    const RecordChain::Audit& audit = entry.audit;
    SqliteStatement insert = db->prepare(QStringLiteral(
        "INSERT INTO events(preparation_id, t_ms, kind, detail, origin, author, written_ms, "
        "account, corrects, reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // The chain is begun before the row is inserted, and a failed prepare of the insert is caught
    // here before any value is bound.
    if (!chain.begin(nullptr) || !insert.valid())
        return abandon(Reason(*db, path));
    insert.bind(1, entry.preparationId);
    insert.bind(2, entry.timeMs);
    insert.bindText(3, kind);
    insert.bindText(4, detail);
    insert.bindText(5, origin);
    insert.bindText(6, by);
    insert.bind(7, audit.writtenMs);
    insert.bindText(8, audit.account);
    insert.bind(9, audit.corrects);
    insert.bindText(10, audit.reason);
    // The same byte arrays bound to the insert are handed to chain.event, so the link hashes
    // exactly what the row holds.
    if (insert.step() != SQLITE_DONE ||
        !chain.event(entry.preparationId, entry.timeMs, kind, detail, origin, by, audit))
        return abandon(Reason(*db, path));
    insert.reset();
    // The chain is finished before COMMIT, so the link is committed together with the note or not
    // at all.
    if (!chain.finish(nullptr) || !db->exec("COMMIT", nullptr))
        return abandon(Reason(*db, path));
    return true;
}

bool RecordNotes::Add(const QString& path, qint64 preparationId, qint64 timeMs, const QString& text,
                      const QString& author, QString* error) {
    const QString note = Clean(text);
    if (note.isEmpty())
        return Refuse(error, QStringLiteral("nota vuota"));
    // The limit counts QString units (UTF-16), not bytes.
    if (note.size() > kLongest)
        return Refuse(error,
                      QStringLiteral("nota troppo lunga (più di %1 caratteri)").arg(kLongest));
    // The same moment is both the limit on the note's time and its writtenMs.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (timeMs > now)
        return Refuse(error, QStringLiteral("l'ora della nota è nel futuro: una nota si scrive "
                                            "per un momento già trascorso"));
    Entry entry{preparationId, timeMs, EventKind::Note, note, author, {}};
    entry.audit.writtenMs = now;
    entry.audit.account = OperatorName::System().toUtf8();
    return Append(path, std::move(entry), error);
}

bool RecordNotes::Correct(const QString& path, qint64 preparationId, qint64 noteId,
                          const QString& text, const QString& reason, const QString& author,
                          QString* error) {
    const QString note = Clean(text);
    const QString why = Clean(reason);
    if (note.isEmpty())
        return Refuse(error, QStringLiteral("nota vuota"));
    if (why.isEmpty())
        return Refuse(error, QStringLiteral("manca il motivo della correzione"));
    if (note.size() > kLongest || why.size() > kLongest)
        return Refuse(error,
                      QStringLiteral("nota troppo lunga (più di %1 caratteri)").arg(kLongest));
    // The corrected note's moment, read inside the transaction that writes the correction.
    auto corrected = [noteId](SqliteConnection& db, Entry& entry) {
        // Matches only a Note of this same preparation, so an id from another preparation or of
        // another kind of event is refused.
        SqliteStatement find = db.prepare(QStringLiteral(
            "SELECT t_ms FROM events WHERE id = ? AND preparation_id = ? AND kind = ?"));
        find.bind(1, noteId);
        find.bind(2, entry.preparationId);
        find.bind(3, EventKind::Note);
        if (find.step() != SQLITE_ROW)
            return QStringLiteral("nota %1 assente in questa preparazione").arg(noteId);
        // The correction takes the corrected note's time, which replaces the 0 Correct put in the
        // entry and is then checked against the preparation's start.
        entry.timeMs = find.int64(0);
        return QString();
    };
    Entry entry{preparationId, 0, EventKind::Note, note, author, {}};
    entry.audit.writtenMs = QDateTime::currentMSecsSinceEpoch();
    entry.audit.account = OperatorName::System().toUtf8();
    entry.audit.corrects = noteId;
    entry.audit.reason = why.toUtf8();
    return Append(path, std::move(entry), error, corrected);
}
