#pragma once

#include "record/RecordChain.h"

#include <QString>
#include <functional>
#include <optional>

class SqliteConnection;

// What the history writes: a note on a preparation at a moment of its run, a correction of a
// note, and the entries a signature or a restore leaves, each with its author, the time it was
// written and the system account that wrote it. The record is opened read-write only for it (see
// RecordSchema::OpenForNote); the entry is one event of the preparation, added with its link to
// the chain in one transaction, and nothing else of the preparation changes, finished or not. A
// console writing beside waits for it a moment, as it does for a backup. Nothing is ever edited:
// a correction is a new note that names the one it corrects and why.
namespace RecordNotes {

constexpr int kLongest = 1000; // characters

// The text as stored: control characters as spaces, trimmed. Empty: no note.
QString Clean(const QString& text);

// False with the reason in `error`, said for a person ("registro in sola lettura …"). A note for
// a moment before the preparation began, or after the moment it is written, is refused.
bool Add(const QString& path, qint64 preparationId, qint64 timeMs, const QString& text,
         const QString& author, QString* error);
// A new note at the corrected note's moment, naming it (its event id) and the reason.
bool Correct(const QString& path, qint64 preparationId, qint64 noteId, const QString& text,
             const QString& reason, const QString& author, QString* error);

// An entry of any kind, written by the system account `audit.account`; `timeMs` the moment it
// refers to. `complete` runs inside the write transaction, before the entry is added: it may fill
// in what only the record says (the corrected note's moment, the fingerprint a signature signs)
// or give a reason to refuse it.
struct Entry {
    qint64 preparationId = 0;
    qint64 timeMs = 0;
    QString kind;
    QString detail;
    QString author;
    RecordChain::Audit audit;
};
using Complete = std::function<QString(SqliteConnection& db, Entry& entry)>;
bool Append(const QString& path, Entry entry, QString* error, const Complete& complete = {});

} // namespace RecordNotes
