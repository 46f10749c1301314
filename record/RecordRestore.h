#pragma once

#include <QString>

// A backup put back in the record's place, leaving a trace: refused while a console (or the
// history) has the record open; the record as it was is kept beside it, as one self-contained
// copy named "<record>.sostituito-<UTC time>"; the backup's pages are then written into the
// record under its exclusive lock, and a chained entry of its own says when, from which copy (its
// chain's head and the time of its last row) and where the replaced record is, so the list and a
// report show that what came after the copy's time is missing. A backup of an older version is
// brought to the current one first.
namespace RecordRestore {

// The replaced record's copy, said to the user; empty, with the reason in `error`, on failure
// (then the record is as it was).
QString Restore(const QString& recordPath, const QString& backupPath, QString* error);

} // namespace RecordRestore
