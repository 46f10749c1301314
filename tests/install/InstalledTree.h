#pragma once

#include "ProgramRun.h"

#include <QSet>
#include <QString>
#include <QTemporaryDir>

// This build tree installed with `cmake --install` into a temporary prefix, removed afterwards.
class InstalledTree final {
public:
    InstalledTree();

    bool isValid() const { return m_install.finished && m_install.exitCode == 0; }
    QString failure() const { return m_install.describe(); }
    QString prefix() const { return m_prefix.path(); }
    QString path(const QString& relative) const { return m_prefix.filePath(relative); }
    // Every file below the prefix, relative to it.
    QSet<QString> files() const;

    // What an installation holds, relative to its prefix: nothing more, nothing less.
    static QSet<QString> Expected();

private:
    QTemporaryDir m_prefix;
    ProgramRun m_install;
};
