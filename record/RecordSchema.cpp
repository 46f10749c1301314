#include "record/RecordSchema.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

bool Exec(QSqlDatabase& db, const QString& statement, QString* error) {
    QSqlQuery query(db);
    if (query.exec(statement))
        return true;
    if (error)
        *error = query.lastError().text();
    return false;
}

bool ExecAll(QSqlDatabase& db, const QStringList& statements, QString* error) {
    for (const QString& statement : statements)
        if (!Exec(db, statement, error))
            return false;
    return true;
}

// Version 2 from nothing.
const QStringList kCreate{
    QStringLiteral("CREATE TABLE schema_version(version INTEGER NOT NULL)"),
    QStringLiteral(
        "CREATE TABLE preparations(id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
        "kind TEXT NOT NULL DEFAULT 'named', day TEXT, device_name TEXT NOT NULL DEFAULT '', "
        "device_address TEXT NOT NULL DEFAULT '', firmware TEXT NOT NULL DEFAULT '', "
        "started_ms INTEGER NOT NULL, ended_ms INTEGER, utc_offset_s INTEGER NOT NULL DEFAULT 0, "
        "set_point1 REAL, duration1_s INTEGER, set_point2 REAL, duration2_s INTEGER, outcome TEXT, "
        "highest REAL, alarms INTEGER NOT NULL DEFAULT 0, sample_count INTEGER NOT NULL DEFAULT 0, "
        "last_ms INTEGER)"),
    QStringLiteral(
        "CREATE TABLE samples(preparation_id INTEGER NOT NULL, t_ms INTEGER NOT NULL, "
        "running INTEGER NOT NULL, paused INTEGER NOT NULL, phase INTEGER NOT NULL, "
        "temperature REAL, set_point REAL NOT NULL, time_left_s INTEGER NOT NULL, "
        "heater INTEGER NOT NULL, stirrer INTEGER NOT NULL, alarm_code INTEGER NOT NULL, "
        "raw TEXT NOT NULL)"),
    QStringLiteral("CREATE INDEX samples_by_preparation ON samples(preparation_id, t_ms)"),
    QStringLiteral("CREATE TABLE events(id INTEGER PRIMARY KEY, preparation_id INTEGER NOT NULL, "
                   "t_ms INTEGER NOT NULL, kind TEXT NOT NULL, detail TEXT NOT NULL DEFAULT '', "
                   "origin TEXT NOT NULL DEFAULT '')"),
    QStringLiteral("CREATE INDEX events_by_preparation ON events(preparation_id, t_ms)"),
    QStringLiteral("CREATE INDEX preparations_by_day ON preparations(kind, device_name, day)"),
    QStringLiteral("INSERT INTO schema_version(version) VALUES (2)"),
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

} // namespace

QString RecordSchema::DatabasePath(const QString& documentsDir) {
    return QDir(documentsDir).filePath(QStringLiteral("Calidra/registro.sqlite"));
}

int RecordSchema::Version(QSqlDatabase& db) {
    if (!db.tables().contains(QStringLiteral("schema_version")))
        return 0;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !query.next())
        return 0;
    return query.value(0).toInt();
}

bool RecordSchema::Ensure(QSqlDatabase& db, QString* error) {
    const int version = Version(db);
    if (version == kVersion)
        return true;
    if (version > kVersion) {
        if (error)
            *error =
                QStringLiteral("versione del registro %1 più recente del programma").arg(version);
        return false;
    }
    if (!db.transaction()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    const bool done = version == 0 ? ExecAll(db, kCreate, error) : ExecAll(db, kMigrate1To2, error);
    if (done && db.commit())
        return true;
    if (done && error)
        *error = db.lastError().text();
    db.rollback();
    return false;
}

bool RecordSchema::Open(const QString& connectionName, const QString& path, bool readOnly,
                        QString* error) {
    if (readOnly && !QFileInfo::exists(path)) {
        if (error)
            *error = QStringLiteral("registro assente: ") + path;
        return false;
    }
    if (!readOnly && !QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("cartella non creabile: ") + QFileInfo(path).absolutePath();
        return false;
    }
    bool opened = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(path);
        // A reader beside the writing console waits a little for a lock instead of failing.
        db.setConnectOptions(readOnly
                                 ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000")
                                 : QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
        if (!db.open()) {
            if (error)
                *error = db.lastError().text();
        } else if (readOnly) {
            opened = true;
        } else {
            opened = Exec(db, QStringLiteral("PRAGMA journal_mode=WAL"), error) &&
                     Exec(db, QStringLiteral("PRAGMA synchronous=NORMAL"), error) &&
                     Ensure(db, error);
        }
        if (!opened)
            db.close();
    }
    if (!opened)
        QSqlDatabase::removeDatabase(connectionName);
    return opened;
}

void RecordSchema::Close(const QString& connectionName) {
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}
