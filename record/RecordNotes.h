#pragma once

#include <QString>

// The one thing the history writes: a note on a preparation, at a moment of its run, with its
// author. The record is opened read-write only for it (see RecordSchema::OpenForNote); the note is
// one event of the preparation, added with its link to the chain in one transaction, and nothing
// else of the preparation changes, finished or not. A console writing beside waits for it a
// moment, as it does for a backup.
namespace RecordNotes {

constexpr int kLongest = 1000; // characters

// The text as stored: control characters as spaces, trimmed. Empty: no note.
QString Clean(const QString& text);

// False with the reason in `error`, said for a person ("registro in sola lettura …").
bool Add(const QString& path, qint64 preparationId, qint64 timeMs, const QString& text,
         const QString& author, QString* error);

} // namespace RecordNotes
