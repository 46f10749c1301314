#pragma once

#include <QString>

// Records where the console is installed, at every start, for other tools of the lab: in the
// user's native settings store (the registry on Windows) under "Ostrani/Calidra" value "pathEXE",
// or, when that store cannot be written, in "config.ini" section "Main" under the user's
// configuration folder "Ostrani/Calidra/". Never read back by the console.
class InstallPathRecord final {
public:
    InstallPathRecord(QString exeDir, QString configDir);

    bool RegisterInstallPath() const; // false when the native store cannot be written
    void WriteInstallPathToIni() const;
    void Record() const; // the first, or the second when the first fails

    QString iniFileName() const;

private:
    QString m_exeDir;
    QString m_configDir;
};
