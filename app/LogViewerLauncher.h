#pragma once

#include <QString>

// Starts the external log viewer on the current preparation's traffic log, with the path as one
// argument and no shell in between. Returns the message for the operator log, empty when the
// viewer was started (or the system could not start it, which the operator is not told).
QString LaunchLogViewer(const QString& exeDir, const QString& logFile);

// The viewer's file beside the executable: "logviewer", "logviewer.exe" on Windows.
QString LogViewerPath(const QString& exeDir);
