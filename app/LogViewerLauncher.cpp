/*
 * Builds the platform-specific viewer path from exeDir and starts it detached on one log file,
 * returning the operator's message when it refuses.
 */
#include "app/LogViewerLauncher.h"

#include <QFileInfo>
#include <QProcess>

QString LogViewerPath(const QString& exeDir) {
#ifdef Q_OS_WIN
    return exeDir + QStringLiteral("logviewer.exe");
#else
    return exeDir + QStringLiteral("logviewer");
#endif
}

QString LaunchLogViewer(const QString& exeDir, const QString& logFile) {
    const QString viewer = LogViewerPath(exeDir);
    if (!QFileInfo::exists(viewer))
        return QStringLiteral("Impossibile trovare l'applicazione LogViewer");
    // An empty path, a file that does not exist, or a path starting with 'P' is refused with the
    // path shown in brackets.
    if (logFile.isEmpty() || !QFileInfo::exists(logFile) || logFile.startsWith(QLatin1Char('P')))
        return QStringLiteral("File di log non disponibile [") + logFile + QLatin1Char(']');
    QProcess::startDetached(viewer, {logFile});
    return QString();
}
