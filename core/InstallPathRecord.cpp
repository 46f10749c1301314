/*
 * Records the install folder. Record tries the native store first and writes the INI file only
 * when that write reports failure; nothing here reads either place back.
 */
#include "core/InstallPathRecord.h"

#include <QDir>
#include <QSettings>

namespace {
const QString kKey = QStringLiteral("pathEXE");
}

InstallPathRecord::InstallPathRecord(QString exeDir, QString configDir)
    : m_exeDir(std::move(exeDir))
    , m_configDir(std::move(configDir)) {}

bool InstallPathRecord::RegisterInstallPath() const {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Ostrani"),
                    QStringLiteral("Calidra"));
    if (!store.isWritable())
        return false;
    store.setValue(kKey, m_exeDir);
    store.sync();
    // Write errors surface only after sync(), so the status is read after it.
    return store.status() == QSettings::NoError;
}

QString InstallPathRecord::iniFileName() const {
    const QString folder = m_configDir + QStringLiteral("/Ostrani/Calidra/");
    if (QDir().mkpath(folder))
        return folder + QStringLiteral("config.ini");
    // When the folder cannot be made, the bare name resolves against the working directory.
    return QStringLiteral("config.ini");
}

void InstallPathRecord::WriteInstallPathToIni() const {
    QSettings ini(iniFileName(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Main"));
    ini.setValue(kKey, m_exeDir);
    ini.endGroup();
    ini.sync();
}

void InstallPathRecord::Record() const {
    if (!RegisterInstallPath())
        WriteInstallPathToIni();
}
