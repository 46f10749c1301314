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

// AppendLineToFile for a stream of lines: lines are gathered in memory and written with one
// write when flush() is called, when the path changes or when the gathered lines pass a bound.
// The file stays open between writes to the same path and is reopened when the path changes or a
// write fails (the lines of a failed write are lost, as a single line's would be). One thread at
// a time.
class LineAppender final {
public:
    ~LineAppender();
    void append(const QString& fileName, const QString& line);
    bool flush(); // false when the gathered lines could not be written
    void close(); // flushes first

private:
    QFile m_file;
    QString m_pendingFile; // the file the gathered lines go to
    QByteArray m_pending;
};
