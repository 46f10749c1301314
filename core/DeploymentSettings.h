#pragma once

#include "core/ConsoleConfig.h"

#include <QStringList>

class QSettings;

// The deployment's settings file beside the executable ("calidra.ini"): ports, the broadcast
// address, intervals and the maintenance password's salted hash. Anything missing keeps its
// default; a value that does not read (a port of 0 among them) is reported and ignored, and a
// password hash that cannot be used is reported and leaves no password set.
class DeploymentSettings final {
public:
    static QString FileName(const QString& exeDir);

    // Applies the file's values to `config`; returns one message per value it could not use.
    static QStringList Apply(const QString& fileName, ConsoleConfig& config);
    // One message when the file holds a password or token and every user may read it; empty
    // otherwise. The message names the keys, never their values.
    static QString ExposedSecrets(const QString& fileName, const QSettings& settings);
};
