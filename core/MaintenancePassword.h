#pragma once

#include <QByteArray>
#include <QString>

// The maintenance password of a deployment, kept only as a salted PBKDF2 hash (SHA-256) in the
// deployment's settings file. With no hash set, no password unlocks the maintenance area.
class MaintenancePassword final {
public:
    static constexpr int kIterations = 120000;

    // Base64 salt and hash for a new password; the salt is fresh random bytes every time.
    struct Stored {
        QString salt;
        QString hash;
    };
    static Stored Make(const QString& password);

    // True when `entered` is the password the salt and hash were made from. The comparison takes
    // the same time wherever the first difference lies.
    static bool Matches(const QString& entered, const QString& salt, const QString& hash);

    static QByteArray Derive(const QString& password, const QByteArray& salt);
};
