#include "record/RecordSchema.h"

#include "core/LogCategories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <sqlite3.h>
#include <unistd.h>

namespace {

bool ExecAll(SqliteConnection& db, const QStringList& statements, QString* error) {
    for (const QString& statement : statements)
        if (!db.exec(statement.toUtf8().constData(), error))
            return false;
    return true;
}

// One row per preparation and transaction of the writer: the rows it added to that preparation
// (samples up to rowid samples_upto, events up to id events_upto, counted) and the SHA-256 over
// them and the link before (see RecordChain). Version 3 created it without the link's number
// across the file (gseq) and the fields' digest; its links keep both empty.
const QString kCreateChain = QStringLiteral(
    "CREATE TABLE chain(preparation_id INTEGER NOT NULL, seq INTEGER NOT NULL, "
    "samples_upto INTEGER NOT NULL, events_upto INTEGER NOT NULL, sample_rows INTEGER NOT NULL, "
    "event_rows INTEGER NOT NULL, first_ms INTEGER NOT NULL, hash BLOB NOT NULL, "
    "PRIMARY KEY(preparation_id, seq)) WITHOUT ROWID");
// The chain's head across the file: its last link's number and hash, one row once it has one.
const QStringList kCreateFileChain{
    QStringLiteral("CREATE UNIQUE INDEX chain_by_gseq ON chain(gseq)"),
    QStringLiteral("CREATE TABLE chain_head(gseq INTEGER NOT NULL, hash BLOB NOT NULL)"),
};

bool FolderWritable(const QString& folder) {
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

// The current version from nothing.
const QStringList kCreate{
    QStringLiteral("CREATE TABLE schema_version(version INTEGER NOT NULL)"),
    QStringLiteral(
        "CREATE TABLE preparations(id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
        "kind TEXT NOT NULL DEFAULT 'named', day TEXT, device_name TEXT NOT NULL DEFAULT '', "
        "device_address TEXT NOT NULL DEFAULT '', firmware TEXT NOT NULL DEFAULT '', "
        "started_ms INTEGER NOT NULL, ended_ms INTEGER, utc_offset_s INTEGER NOT NULL DEFAULT 0, "
        "set_point1 REAL, duration1_s INTEGER, set_point2 REAL, duration2_s INTEGER, outcome TEXT, "
        "highest REAL, alarms INTEGER NOT NULL DEFAULT 0, sample_count INTEGER NOT NULL DEFAULT 0, "
        "last_ms INTEGER, chain_seq INTEGER, chain_hash BLOB, chain_samples_from INTEGER, "
        "chain_events_from INTEGER, chain_unchained INTEGER)"),
    QStringLiteral(
        "CREATE TABLE samples(preparation_id INTEGER NOT NULL, t_ms INTEGER NOT NULL, "
        "running INTEGER NOT NULL, paused INTEGER NOT NULL, phase INTEGER NOT NULL, "
        "temperature REAL, set_point REAL NOT NULL, time_left_s INTEGER NOT NULL, "
        "heater INTEGER NOT NULL, stirrer INTEGER NOT NULL, alarm_code INTEGER NOT NULL, "
        "raw TEXT NOT NULL)"),
    QStringLiteral("CREATE INDEX samples_by_preparation ON samples(preparation_id, t_ms)"),
    QStringLiteral("CREATE TABLE events(id INTEGER PRIMARY KEY, preparation_id INTEGER NOT NULL, "
                   "t_ms INTEGER NOT NULL, kind TEXT NOT NULL, detail TEXT NOT NULL DEFAULT '', "
                   "origin TEXT NOT NULL DEFAULT '', author TEXT NOT NULL DEFAULT '', "
                   "written_ms INTEGER, account TEXT NOT NULL DEFAULT '', corrects INTEGER, "
                   "reason TEXT NOT NULL DEFAULT '')"),
    QStringLiteral("CREATE INDEX events_by_preparation ON events(preparation_id, t_ms)"),
    QStringLiteral("CREATE INDEX preparations_by_day ON preparations(kind, device_name, day)"),
    QStringLiteral("CREATE INDEX preparations_by_start ON preparations(started_ms)"),
    QStringLiteral("CREATE TABLE chain(preparation_id INTEGER NOT NULL, seq INTEGER NOT NULL, "
                   "samples_upto INTEGER NOT NULL, events_upto INTEGER NOT NULL, "
                   "sample_rows INTEGER NOT NULL, event_rows INTEGER NOT NULL, "
                   "first_ms INTEGER NOT NULL, hash BLOB NOT NULL, gseq INTEGER, fields BLOB, "
                   "PRIMARY KEY(preparation_id, seq)) WITHOUT ROWID"),
    kCreateFileChain.at(0),
    kCreateFileChain.at(1),
    QStringLiteral("INSERT INTO schema_version(version) VALUES (4)"),
};

// Version 1 to 2: new columns with their defaults, the summary computed once for the old rows.
const QStringList kMigrate1To2{
    QStringLiteral("ALTER TABLE preparations ADD COLUMN kind TEXT NOT NULL DEFAULT 'named'"),
    QStringLiteral("ALTER TABLE preparations ADD COLUMN day TEXT"),
    QStringLiteral("ALTER TABLE preparations ADD COLUMN firmware TEXT NOT NULL DEFAULT ''"),
    QStringLiteral("ALTER TABLE preparations ADD COLUMN utc_offset_s INTEGER NOT NULL DEFAULT 0"),
    QStringLiteral("ALTER TABLE preparations ADD COLUMN highest REAL"),
    QStringLiteral("ALTER TABLE preparations ADD COLUMN alarms INTEGER NOT NULL DEFAULT 0"),
    QStringLiteral("ALTER TABLE preparations ADD COLUMN sample_count INTEGER NOT NULL DEFAULT 0"),
    QStringLiteral("ALTER TABLE preparations ADD COLUMN last_ms INTEGER"),
    QStringLiteral("ALTER TABLE events ADD COLUMN origin TEXT NOT NULL DEFAULT ''"),
    QStringLiteral("UPDATE preparations SET "
                   "highest = (SELECT MAX(temperature) FROM samples s WHERE s.preparation_id = "
                   "preparations.id), "
                   "sample_count = (SELECT COUNT(*) FROM samples s WHERE s.preparation_id = "
                   "preparations.id), "
                   "last_ms = (SELECT MAX(t_ms) FROM samples s WHERE s.preparation_id = "
                   "preparations.id), "
                   "alarms = (SELECT COUNT(*) FROM events e WHERE e.preparation_id = "
                   "preparations.id AND e.kind = 'alarm_raised')"),
    QStringLiteral("CREATE INDEX preparations_by_day ON preparations(kind, device_name, day)"),
    QStringLiteral("UPDATE schema_version SET version = 2"),
};

// Version 2 to 3: who gave a command or wrote a note, and the chain. Rows written before stay
// outside it: their preparations are "non verificabile".
const QStringList kMigrate2To3{
    QStringLiteral("ALTER TABLE events ADD COLUMN author TEXT NOT NULL DEFAULT ''"),
    QStringLiteral("ALTER TABLE preparations ADD COLUMN chain_seq INTEGER"),
    QStringLiteral("ALTER TABLE preparations ADD COLUMN chain_hash BLOB"),
    QStringLiteral("ALTER TABLE preparations ADD COLUMN chain_samples_from INTEGER"),
    QStringLiteral("ALTER TABLE preparations ADD COLUMN chain_events_from INTEGER"),
    QStringLiteral("CREATE INDEX preparations_by_start ON preparations(started_ms)"),
    kCreateChain,
    QStringLiteral("UPDATE schema_version SET version = 3"),
};

// Version 3 to 4: one chain across the file, the preparation's own fields in it, and the audit
// of what a person wrote (when, under which account, what a correction corrects and why). Every
// preparation there is keeps how many of its rows lie outside any chain (all of them for one
// recorded before the chain), so a row added there later is found.
const QStringList kMigrate3To4{
    QStringLiteral("ALTER TABLE events ADD COLUMN written_ms INTEGER"),
    QStringLiteral("ALTER TABLE events ADD COLUMN account TEXT NOT NULL DEFAULT ''"),
    QStringLiteral("ALTER TABLE events ADD COLUMN corrects INTEGER"),
    QStringLiteral("ALTER TABLE events ADD COLUMN reason TEXT NOT NULL DEFAULT ''"),
    QStringLiteral("ALTER TABLE chain ADD COLUMN gseq INTEGER"),
    QStringLiteral("ALTER TABLE chain ADD COLUMN fields BLOB"),
    kCreateFileChain.at(0),
    kCreateFileChain.at(1),
    QStringLiteral("ALTER TABLE preparations ADD COLUMN chain_unchained INTEGER"),
    QStringLiteral("UPDATE preparations SET chain_unchained = "
                   "(SELECT COUNT(*) FROM samples s WHERE s.preparation_id = preparations.id AND "
                   "(preparations.chain_seq IS NULL OR s.rowid <= "
                   "COALESCE(preparations.chain_samples_from, 0))) + "
                   "(SELECT COUNT(*) FROM events e WHERE e.preparation_id = preparations.id AND "
                   "(preparations.chain_seq IS NULL OR e.id <= "
                   "COALESCE(preparations.chain_events_from, 0)))"),
    QStringLiteral("UPDATE schema_version SET version = 4"),
};

} // namespace

QString RecordSchema::DatabasePath(const QString& documentsDir) {
    return QDir(documentsDir).filePath(QStringLiteral("Calidra/registro.sqlite"));
}

int RecordSchema::Version(SqliteConnection& db) {
    const auto tables = db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (!tables)
        return -1; // not a database at all
    const auto ours = db.scalar(QStringLiteral(
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'"));
    if (ours.value_or(0) == 0)
        return *tables == 0 ? 0 : -1;
    const auto version = db.scalar(QStringLiteral("SELECT MAX(version) FROM schema_version"));
    return version && *version > 0 && *version < 1000 ? int(*version) : -1;
}

bool RecordSchema::Ensure(SqliteConnection& db, QString* error) {
    const int version = Version(db);
    if (version == kVersion)
        return true;
    if (version < 0) {
        if (error)
            *error = NotARecord;
        return false;
    }
    if (version > kVersion) {
        if (error)
            *error =
                QStringLiteral("versione del registro %1 più recente del programma").arg(version);
        return false;
    }
    if (!db.exec("BEGIN IMMEDIATE", error))
        return false;
    bool done = version == 0 ? ExecAll(db, kCreate, error)
                             : (version >= 2 || ExecAll(db, kMigrate1To2, error)) &&
                                   (version >= 3 || ExecAll(db, kMigrate2To3, error)) &&
                                   ExecAll(db, kMigrate3To4, error);
    if (done && db.exec("COMMIT", error))
        return true;
    db.exec("ROLLBACK", nullptr);
    return false;
}

std::unique_ptr<SqliteConnection> RecordSchema::OpenForWriting(const QString& path,
                                                               QString* error) {
    const QFileInfo file(path);
    if (!QDir().mkpath(file.absolutePath())) {
        if (error)
            *error = QStringLiteral("cartella non creabile: ") + file.absolutePath();
        return nullptr;
    }
    // SQLite refuses a link anywhere in the path it is given; the folder may be a link (a
    // documents folder moved to another disk), so it is resolved first and only the file is not.
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    const QString resolved =
        QDir(folder.isEmpty() ? file.absolutePath() : folder).filePath(file.fileName());
    int code = 0;
    auto db = SqliteConnection::Open(
        resolved, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, error, &code);
    if (!db) {
        if (code == SQLITE_CANTOPEN_SYMLINK && error)
            *error =
                QStringLiteral("%1 è un collegamento simbolico e non viene seguito").arg(resolved);
        return nullptr;
    }
    // A reader beside the writing console, or a backup, holds a lock for a moment: wait for it.
    sqlite3_busy_timeout(db->handle(), 2000);
    if (Version(*db) < 0) {
        if (error)
            *error = NotARecord + QStringLiteral(": ") + resolved;
        return nullptr;
    }
    if (!db->exec("PRAGMA journal_mode=WAL", error) ||
        !db->exec("PRAGMA synchronous=NORMAL", error) || !Ensure(*db, error))
        return nullptr;
    return db;
}

std::unique_ptr<SqliteConnection> RecordSchema::OpenForReading(const QString& path, QString* error,
                                                               int* version) {
    const QFileInfo file(path);
    if (!file.exists()) {
        if (error)
            *error = QStringLiteral("registro assente: ") + path;
        return nullptr;
    }
    if (!file.isFile()) {
        if (error)
            *error = NotARecord + QStringLiteral(": ") + path;
        return nullptr;
    }
    // Read-only: nothing is created, migrated or written. Beside a console the WAL journal is
    // read as well; where the folder cannot be written (a read-only medium, another user's
    // folder) SQLite cannot share the journal's index, and the file is read as immutable.
    auto open = [&](const QString& query, QString* why) -> std::unique_ptr<SqliteConnection> {
        auto db = SqliteConnection::Open(SqliteConnection::Uri(file.absoluteFilePath(), query),
                                         SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, why);
        if (!db)
            return nullptr;
        sqlite3_busy_timeout(db->handle(), 2000);
        if (!db->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
            if (why)
                *why = db->errorText();
            if ((db->errorCode() & 0xFF) == SQLITE_NOTADB && why)
                *why = NotARecord;
            return nullptr;
        }
        return db;
    };
    QString reason;
    auto db = open(QStringLiteral("mode=ro"), &reason);
    if (!db && reason != NotARecord && !FolderWritable(file.absolutePath())) {
        if (QFileInfo::exists(path + QStringLiteral("-wal")))
            qCWarning(lcRecord) << "reading" << path
                                << "as immutable: its journal cannot be read in that folder";
        db = open(QStringLiteral("immutable=1"), &reason);
    }
    if (!db) {
        if (error)
            *error = reason == NotARecord ? NotARecord + QStringLiteral(": ") + path : reason;
        return nullptr;
    }
    const int found = Version(*db);
    if (found <= 0) {
        if (error)
            *error = NotARecord + QStringLiteral(": ") + path;
        return nullptr;
    }
    if (found > kVersion) {
        if (error)
            *error =
                QStringLiteral("versione del registro %1 più recente del programma").arg(found);
        return nullptr;
    }
    if (version)
        *version = found;
    return db;
}

std::unique_ptr<SqliteConnection> RecordSchema::OpenForNote(const QString& path, QString* error) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return nullptr;
    };
    const QFileInfo file(path);
    if (!file.exists())
        return fail(QStringLiteral("registro assente: ") + path);
    if (!file.isFile())
        return fail(NotARecord + QStringLiteral(": ") + path);
    const QString readOnly =
        QStringLiteral("registro in sola lettura, la nota non è stata scritta: ");
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    const QString resolved =
        QDir(folder.isEmpty() ? file.absolutePath() : folder).filePath(file.fileName());
    // Its journal lives beside it: a folder that cannot be written cannot take a note either.
    if (!FolderWritable(file.absolutePath()) ||
        ::access(QFile::encodeName(resolved).constData(), W_OK) != 0)
        return fail(readOnly + resolved);
    int code = 0;
    QString why;
    auto db =
        SqliteConnection::Open(resolved, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, &why, &code);
    if (!db)
        return fail(
            code == SQLITE_CANTOPEN_SYMLINK
                ? QStringLiteral("%1 è un collegamento simbolico e non viene seguito").arg(resolved)
                : why);
    if (sqlite3_db_readonly(db->handle(), "main") == 1)
        return fail(readOnly + resolved);
    sqlite3_busy_timeout(db->handle(), 2000);
    const int version = Version(*db);
    if (version <= 0)
        return fail(NotARecord + QStringLiteral(": ") + resolved);
    if (version > kVersion)
        return fail(
            QStringLiteral("versione del registro %1 più recente del programma").arg(version));
    if (version < kVersion)
        return fail(QStringLiteral("registro di una versione precedente (%1): la console lo "
                                   "aggiorna alla prossima apertura, poi la nota si può scrivere")
                        .arg(version));
    return db;
}
