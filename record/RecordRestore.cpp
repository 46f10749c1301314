/*
 * Replaces a record with the contents of a backup, keeping the replaced record beside it. The
 * backup is opened read-only, and the record is locked exclusively so that no console or history
 * window can hold it. The current record's pages are then copied to a time-stamped sibling file,
 * and the backup's pages are copied over the record with SQLite's online backup. The restored file
 * goes through RecordSchema::Ensure. Last comes one write transaction that adds a restore
 * preparation and a chained restore entry describing both files. The result is the kept file's
 * path, or an empty string with the reason in `error`.
 */
#include "record/RecordRestore.h"

#include "record/ChainWriter.h"
#include "record/OperatorName.h"
#include "record/RecordChain.h"
#include "record/RecordFormat.h"
#include "record/RecordSchema.h"
#include "record/RecordTypes.h"
#include "record/SqliteConnection.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace {

// Returning an empty string lets each failure be a single `return Refuse(...)`, since an empty
// path is Restore's failure value.
QString Refuse(QString* error, const QString& why) {
    if (error)
        *error = why;
    return QString();
}

// All pages of `from` into `to`, in one step.
QString Copy(SqliteConnection& from, SqliteConnection& to) {
    // The destination comes first. If initialisation fails, SQLite leaves the error on the
    // destination connection. A step of -1 copies every page at once, and finish always runs to
    // release the backup object.
    sqlite3_backup* backup = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
    if (backup == nullptr)
        return to.errorText();
    const int stepped = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    return stepped == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errstr(stepped));
}

// What a record's chain and rows say of it: "anello 4711, impronta …, ultima riga del …".
QString Describe(SqliteConnection& db) {
    // The result has at most two parts. A file without chain_head, or without any preparation,
    // just leaves out that part.
    QStringList parts;
    SqliteStatement head = db.prepare(QStringLiteral("SELECT gseq, hash FROM chain_head"));
    if (head.valid() && head.step() == SQLITE_ROW) {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(head.handle(), 1));
        parts << QStringLiteral("catena fino all'anello %1, impronta %2")
                     .arg(head.int64(0))
                     .arg(RecordChain::Fingerprint(
                         QByteArray(data, sqlite3_column_bytes(head.handle(), 1))));
    }
    // Alongside MAX, SQLite takes the bare utc_offset_s from the row that holds the maximum, so
    // the time is shown with that row's own offset.
    SqliteStatement last = db.prepare(QStringLiteral(
        "SELECT MAX(COALESCE(last_ms, ended_ms, started_ms)), utc_offset_s FROM preparations"));
    if (last.valid() && last.step() == SQLITE_ROW && !last.isNull(0))
        parts << QStringLiteral("ultima registrazione del %1 %2")
                     .arg(RecordFormat::DateTime(last.int64(0), qint32(last.int64(1))),
                          RecordFormat::Offset(qint32(last.int64(1))));
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString RecordRestore::Restore(const QString& recordPath, const QString& backupPath,
                               QString* error) {
    const QFileInfo record(recordPath);
    const QFileInfo backupFile(backupPath);
    // Paths are compared only when both files exist, after canonicalFilePath resolves links, so
    // one file reached by two names is still refused.
    if (record.exists() && backupFile.exists() &&
        record.canonicalFilePath() == backupFile.canonicalFilePath())
        return Refuse(error, QStringLiteral("la copia è il registro stesso"));
    QString why;
    int version = 0;
    const auto backup = RecordSchema::OpenForReading(backupPath, &why, &version);
    if (!backup)
        return Refuse(error, QStringLiteral("copia non utilizzabile: ") + why);
    // An empty description later becomes "copia senza catena" in the entry.
    const QString copyDescribed = version >= 4 ? Describe(*backup) : QString();

    // The record, alone: a console or a history window that has it open holds it.
    auto db = RecordSchema::OpenForWriting(recordPath, &why);
    if (!db)
        return Refuse(error, why);
    // A zero busy timeout makes the lock attempt fail at once instead of waiting on another
    // holder.
    sqlite3_busy_timeout(db->handle(), 0);
    // In exclusive locking mode, the lock taken by BEGIN EXCLUSIVE stays held after COMMIT until
    // the connection closes. That keeps every other opener out for the rest of the restore.
    if (!db->exec("PRAGMA locking_mode=EXCLUSIVE", &why) || !db->exec("BEGIN EXCLUSIVE", nullptr) ||
        !db->exec("COMMIT", nullptr))
        return Refuse(error, QStringLiteral("il registro è aperto da una console o dallo storico: "
                                            "chiuderli prima del ripristino"));
    const QString replacedDescribed = Describe(*db);

    // The record as it was, kept beside it.
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString kept =
        QFileInfo(recordPath).absoluteFilePath() + QStringLiteral(".sostituito-") + stamp;
    if (QFileInfo::exists(kept))
        return Refuse(error, QStringLiteral("esiste già ") + kept);
    {
        // The inner block closes the kept copy before the restore goes on. NOFOLLOW refuses a kept
        // path that is a symbolic link.
        auto copy = SqliteConnection::Open(
            kept, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, &why);
        if (!copy)
            return Refuse(error,
                          QStringLiteral("copia del registro sostituito non scrivibile: ") + why);
        why = Copy(*db, *copy);
        // Rollback-journal mode leaves the kept copy without WAL side files.
        if (why.isEmpty() && !copy->exec("PRAGMA journal_mode=DELETE", &why))
            why = QStringLiteral("copia del registro sostituito non scrivibile: ") + why;
        // The partial copy is deleted, so a retry is not refused because that name already exists.
        if (!why.isEmpty()) {
            copy.reset();
            QFile::remove(kept);
            return Refuse(error, why);
        }
    }

    // The backup's pages into the record, under its lock; then its entry.
    why = Copy(*backup, *db);
    if (!why.isEmpty())
        return Refuse(error, QStringLiteral("ripristino non riuscito (il registro è com'era, "
                                            "copia in %1): %2")
                                 .arg(kept, why));
    if (!RecordSchema::Ensure(*db, &why))
        return Refuse(error, QStringLiteral("copia ripristinata ma non aggiornabile: ") + why);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint32 offset = qint32(QDateTime::currentDateTime().offsetFromUtc());
    const QString detail =
        QStringLiteral("Registro ripristinato da %1 (%2); il registro sostituito (%3) è "
                       "conservato in %4. Mancano le registrazioni successive alla copia.")
            .arg(backupFile.absoluteFilePath(),
                 copyDescribed.isEmpty() ? QStringLiteral("copia senza catena") : copyDescribed,
                 replacedDescribed, kept);
    // A failure from here on keeps the restored pages and only rolls back the entry's transaction.
    auto fail = [&](const QString& reason) {
        db->exec("ROLLBACK", nullptr);
        return Refuse(
            error, QStringLiteral("copia ripristinata, voce di ripristino non scritta: ") + reason);
    };
    // IMMEDIATE takes the write lock when the transaction begins, before the first insert.
    if (!db->exec("BEGIN IMMEDIATE", &why))
        return fail(why);
    // The entry belongs to a preparation of its own, of kind Restore, that both starts and ends
    // now.
    SqliteStatement open = db->prepare(
        QStringLiteral("INSERT INTO preparations(name, kind, started_ms, ended_ms, utc_offset_s) "
                       "VALUES ('Ripristino del registro', ?, ?, ?, ?)"));
    open.bind(1, PreparationKind::Restore);
    open.bind(2, now);
    open.bind(3, now);
    open.bind(4, qint64(offset));
    if (!open.valid() || open.step() != SQLITE_DONE)
        return fail(db->errorText());
    const qint64 id = sqlite3_last_insert_rowid(db->handle());
    ChainWriter chain(*db);
    RecordChain::Audit audit;
    audit.writtenMs = now;
    // The account and the author are both the system name.
    audit.account = OperatorName::System().toUtf8();
    const QByteArray kind = EventKind::Restore.toUtf8();
    const QByteArray text = detail.toUtf8();
    const QByteArray author = OperatorName::System().toUtf8();
    SqliteStatement entry = db->prepare(QStringLiteral(
        "INSERT INTO events(preparation_id, t_ms, kind, detail, origin, author, written_ms, "
        "account) VALUES (?, ?, ?, ?, '', ?, ?, ?)"));
    // The steps run in a fixed order: the chain begins, the event row is inserted, the chain takes
    // the preparation's fields and then the event, and finish runs before COMMIT.
    if (!chain.begin(&why) || !entry.valid())
        return fail(why.isEmpty() ? db->errorText() : why);
    entry.bind(1, id);
    entry.bind(2, now);
    entry.bindText(3, kind);
    entry.bindText(4, text);
    entry.bindText(5, author);
    entry.bind(6, now);
    entry.bindText(7, audit.account);
    if (entry.step() != SQLITE_DONE || !chain.fields(id, now) ||
        !chain.event(id, now, kind, text, QByteArray(), author, audit))
        return fail(db->errorText());
    // Both statements are reset so that neither is still active when COMMIT runs.
    entry.reset();
    open.reset();
    if (!chain.finish(&why) || !db->exec("COMMIT", &why))
        return fail(why);
    return kept;
}
