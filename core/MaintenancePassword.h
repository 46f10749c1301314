#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The maintenance password of a deployment, kept only as a salted PBKDF2-HMAC-SHA-256 hash in the
// deployment's settings file. With no hash set, no password unlocks the maintenance area.
//
// A hash is stored in one key that names its own parameters, so the iteration count can grow
// while every hash made before keeps unlocking:
//     [Maintenance]
//     PasswordHash=pbkdf2-sha256$600000$<salt, base64>$<hash, base64>
// The older form, still read, keeps the salt in its own key (PasswordSalt) and the plain base64
// hash in PasswordHash, at a fixed 120,000 iterations.
class MaintenancePassword final {
public:
    static constexpr int kIterations = 600000;       // for new hashes
    static constexpr int kLegacyIterations = 120000; // the two-key form
    // Counts outside these bounds are a damaged or hostile file: no password is set then.
    static constexpr int kMinIterations = 1000;
    static constexpr int kMaxIterations = 10000000;

    // The one-key form for a new password; the salt is fresh random bytes every time.
    static QString Make(const QString& password, int iterations = kIterations);

    struct Parameters {
        int iterations = 0;
        QByteArray salt;
        QByteArray hash;
    };
    // The parameters of a stored hash: the one-key form in `hash` (then `salt` is not used) or the
    // two-key form. Nothing when none is set or what is set cannot be used; `problem` then says
    // why, and stays empty when nothing was set at all.
    static std::optional<Parameters> Read(const QString& salt, const QString& hash,
                                          QString* problem = nullptr);

    // True when `entered` is the password the stored hash was made from. The comparison takes
    // the same time wherever the first difference lies.
    static bool Matches(const QString& entered, const QString& salt, const QString& hash);

    static QByteArray Derive(const QString& password, const QByteArray& salt, int iterations);
};
