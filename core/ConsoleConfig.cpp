#include "core/ConsoleConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace {
QString withSeparator(QString dir) {
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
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
