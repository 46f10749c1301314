#pragma once

#include <QByteArray>
#include <QString>

// Appends line + CR LF to fileName in Windows-1252, creating the file if missing; flushes and
// closes it. Returns false on any input/output failure and never throws. Any thread.
bool AppendLineToFile(const QString& fileName, const QString& line);

// Windows-1252 bytes of text; a character the code page cannot hold becomes '?' (one per code
// point, so a surrogate pair gives one '?'). Any thread.
QByteArray EncodeWindows1252(const QString& text);
