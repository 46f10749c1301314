#pragma once

#include <QByteArray>
#include <QString>

// Appends line + CR LF to fileName in Windows-1252, creating the file if missing; flushes and
// closes it. Returns false on any input/output failure and never throws. Any thread.
bool AppendLineToFile(const QString& fileName, const QString& line);

// Windows-1252 bytes of text; a character the code page cannot hold becomes '?' (one per code
// point, so a surrogate pair gives one '?'). Any thread.
QByteArray EncodeWindows1252(const QString& text);

#include <QFile>

// AppendLineToFile for a stream of lines: the file stays open between lines to the same path
// (each line is still written in one write and flushed at once), and is reopened when the path
// changes or a write fails. One thread at a time.
class LineAppender final {
public:
    bool append(const QString& fileName, const QString& line);
    void close();

private:
    QFile m_file;
};
