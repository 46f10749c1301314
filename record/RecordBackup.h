#pragma once

#include <QString>

// A copy of the record a user can keep, made with SQLite's online backup from a read-only
// connection: consistent even while a console writes (what the WAL journal holds is in it), one
// self-contained file (no journal beside it), checked before it takes its name, so a copy that
// failed never lies where the copy should be. An existing file of that name is replaced; the
// record itself never is.
namespace RecordBackup {

bool Write(const QString& recordPath, const QString& copyPath, QString* error);

} // namespace RecordBackup
