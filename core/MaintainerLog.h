#pragma once

#include <QString>

// Where messages for a maintainer go: standard error, one line each with the time, the category
// and the severity ("2026-12-16T10:42:07.118 calidra.link warning: ..."). Started by a service
// manager that reads standard error into the system journal (JOURNAL_STREAM is set), each line
// starts with the journal's priority prefix ("<4>") and leaves the time to the journal.
namespace MaintainerLog {

// Installs the handler for the whole process; call once, first thing in main().
void Install();

// The line written for one message (tests).
QString Format(QtMsgType type, const char* category, const QString& message, bool journal);

} // namespace MaintainerLog
