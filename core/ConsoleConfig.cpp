#include "core/ConsoleConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString withSeparator(QString dir) {
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

// The program's own folder below a per-user root. Not made here: whoever writes a file there
// makes it, so a console that writes nothing there leaves no empty folder behind. Without a root
// (no home folder) a relative path would land in whatever folder is current.
QString perUserFolder(const QString& root, const QString& fallback) {
    if (root.isEmpty())
        return fallback;
    return withSeparator(root) + QStringLiteral("Ostrani/Calidra/");
}
} // namespace

QString ConsoleConfig::exeDirOrDefault() const {
    return withSeparator(exeDir.isEmpty() ? QCoreApplication::applicationDirPath() : exeDir);
}

QString ConsoleConfig::documentsDirOrDefault() const {
    return documentsDir.isEmpty()
               ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
               : documentsDir;
}

QString ConsoleConfig::currentDirOrDefault() const {
    return currentDir.isEmpty() ? QDir::currentPath() : currentDir;
}

QString ConsoleConfig::configDirOrDefault() const {
    return configDir.isEmpty()
               ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
               : configDir;
}

QString ConsoleConfig::userDataDirOrDefault() const {
    return userDataDir.isEmpty()
               ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
               : userDataDir;
}

bool ConsoleConfig::exeDirIsWritable() const {
    if (exeDirWritable)
        return *exeDirWritable;
    // A folder that is not there yet is a portable folder about to be made, as before.
    const QFileInfo folder(exeDirOrDefault());
    return !folder.exists() || folder.isWritable();
}

QString ConsoleConfig::settingsDirOrDefault() const {
    const QString exe = exeDirOrDefault();
    return exeDirIsWritable() ? exe : perUserFolder(configDirOrDefault(), exe);
}

QString ConsoleConfig::dataDirOrDefault() const {
    const QString exe = exeDirOrDefault();
    return exeDirIsWritable() ? exe : perUserFolder(userDataDirOrDefault(), exe);
}
