#pragma once

#include <QString>

// A copy of the record a user can keep, made with SQLite's online backup from a read-only
// connection: consistent even while a console writes (what the WAL journal holds is in it), one
// self-contained file (no journal beside it), checked before it takes its name, so a copy that
// failed never lies where the copy should be. The copy is written to a new file of its own
// (readable by its owner only) and renamed into place: an existing regular file of that name is
// replaced; anything else there (a FIFO, a device, a link, a folder) is refused and left as it
// is, and the record itself is never replaced.
namespace RecordBackup {

bool Write(const QString& recordPath, const QString& copyPath, QString* error);

} // namespace RecordBackup
