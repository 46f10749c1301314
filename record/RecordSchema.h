#pragma once

#include <QSqlDatabase>
#include <QString>

// The record's SQLite file: where it lies, how a connection is opened (WAL journal), and its
// schema, created or migrated in place. The schema_version table holds one row: the version the
// tables follow. Version 1 kept preparations, samples and events; version 2 added the day rows of
// unnamed messages, the firmware, the local offset, the command's origin and the per-preparation
// summary (highest temperature, alarms, samples) the history's list reads.
namespace RecordSchema {

constexpr int kVersion = 2;

// <documents>/Calidra/registro.sqlite
QString DatabasePath(const QString& documentsDir);

// A connection of the calling thread under `connectionName`. Writable: the folder is made, the
// journal set to WAL and the schema created or migrated. Read-only: the file must exist.
// False with the reason in `error`; the connection is then removed again.
bool Open(const QString& connectionName, const QString& path, bool readOnly, QString* error);
void Close(const QString& connectionName);

// Creates the tables of the current version, or migrates older ones, in one transaction.
bool Ensure(QSqlDatabase& db, QString* error);
int Version(QSqlDatabase& db); // 0: no schema yet

} // namespace RecordSchema
