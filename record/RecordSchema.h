#pragma once

#include "record/SqliteConnection.h"

#include <QString>
#include <memory>

// The record's SQLite file: where it lies, how the console and a reader open it, and its schema,
// created or migrated in place by the console only. The schema_version table holds one row: the
// version the tables follow. Version 1 kept preparations, samples and events; version 2 added the
// day rows of unnamed messages, the firmware, the local offset, the command's origin and the
// per-preparation summary (highest temperature, alarms, samples) the history's list reads;
// version 3 the author of commands and notes and the chain of hashes over each preparation's rows;
// version 4 one chain across the file over the preparations' own fields too, and the audit of
// notes, corrections and signatures.
namespace RecordSchema {

constexpr int kVersion = 4;

// <documents>/Calidra/registro.sqlite
QString DatabasePath(const QString& documentsDir);

// The console's connection: the folder is made, the file opened without following a symbolic
// link at its place (its folder may be reached through one), the journal set to WAL and the
// schema created or migrated. A database that is not a record is left alone. Null with the
// reason in `error`.
std::unique_ptr<SqliteConnection> OpenForWriting(const QString& path, QString* error);

// A reader's connection: read-only, and immutable (no journal, no lock) where the folder cannot
// be written; nothing is created, migrated or changed. The file must be a record of version 1 to
// 4 (`version` says which). Null with the reason in `error`: "registro assente", "non è un
// registro di Calidra", a newer version, or what SQLite said.
std::unique_ptr<SqliteConnection> OpenForReading(const QString& path, QString* error, int* version);

// The history's one write, a note: the record opened read-write without creating, migrating or
// following a link. Null with the reason in `error`, said so a person understands why: a file
// that cannot be written ("registro in sola lettura"), an older record the console has not yet
// brought to this version, one that is not a record.
std::unique_ptr<SqliteConnection> OpenForNote(const QString& path, QString* error);

// Creates the tables of the current version, or migrates older ones, in one transaction.
bool Ensure(SqliteConnection& db, QString* error);
// 0: an empty database; -1: tables of something else, or no database at all.
int Version(SqliteConnection& db);

inline const QString NotARecord = QStringLiteral("non è un registro di Calidra");

} // namespace RecordSchema
