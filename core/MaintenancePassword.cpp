/*
 * Makes and checks maintenance password hashes with PBKDF2-HMAC-SHA-256. Make salts a new password
 * and derives it into the one-key string. Read parses either stored form into iterations, salt and
 * hash, and refuses anything out of bounds. Matches derives the entered password with those
 * parameters and compares the result. Read's problem text is Italian, for the settings report.
 */
#include "core/MaintenancePassword.h"

#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>
#include <algorithm>

namespace {

constexpr int kSaltBytes = 16;
constexpr int kMaxSaltBytes = 1024;
constexpr int kHashBytes = 32;
constexpr QLatin1StringView kAlgorithm("pbkdf2-sha256");
constexpr QChar kSeparator(u'$');

// The length check may return early, but it reveals only the length. After Read a stored hash is
// 32 bytes, the same as Derive's output, so the loop runs in full.
bool EqualInConstantTime(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

std::optional<QByteArray> FromBase64(const QString& text) {
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Empty text decodes without error to nothing, so it is refused here rather than read as an
    // empty salt or hash.
    if (!decoded || text.isEmpty())
        return std::nullopt;
    return decoded.decoded;
}

std::optional<MaintenancePassword::Parameters> Refuse(QString* problem, const QString& why) {
    if (problem)
        *problem =
            QStringLiteral("Maintenance/PasswordHash: %1, nessuna password impostata").arg(why);
    return std::nullopt;
}

} // namespace

QByteArray MaintenancePassword::Derive(const QString& password, const QByteArray& salt,
                                       int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              iterations, kHashBytes);
}

QString MaintenancePassword::Make(const QString& password, int iterations) {
    // 16 bytes from the system's secure generator. In base64 the salt is 24 characters and the
    // hash 44, e.g. "pbkdf2-sha256$600000$<24 chars>$<44 chars>".
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    return QString(kAlgorithm) + kSeparator + QString::number(iterations) + kSeparator +
           QString::fromLatin1(salt.toBase64()) + kSeparator +
           QString::fromLatin1(Derive(password, salt, iterations).toBase64());
}

std::optional<MaintenancePassword::Parameters>
MaintenancePassword::Read(const QString& salt, const QString& hash, QString* problem) {
    if (problem)
        problem->clear();
    Parameters parameters;
    std::optional<QByteArray> saltBytes;
    std::optional<QByteArray> hashBytes;
    // Any '$' selects the one-key form, and the salt argument is then ignored.
    if (hash.contains(kSeparator)) {
        const QStringList fields = hash.split(kSeparator);
        if (fields.size() != 4 || fields.at(0) != kAlgorithm)
            return Refuse(problem, QStringLiteral("formato non riconosciuto"));
        bool ok = false;
        const QString& count = fields.at(1);
        parameters.iterations = count.toInt(&ok, 10);
        // Beyond what toInt accepts, every character must be a decimal digit, so a signed count
        // such as "-5" is refused. The count echoed in the problem is cut to 20 characters.
        const bool digitsOnly =
            !count.isEmpty() &&
            std::all_of(count.begin(), count.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (!ok || !digitsOnly || parameters.iterations < kMinIterations ||
            parameters.iterations > kMaxIterations)
            return Refuse(
                problem,
                QStringLiteral("numero di iterazioni non valido \"%1\"").arg(count.left(20)));
        saltBytes = FromBase64(fields.at(2));
        hashBytes = FromBase64(fields.at(3));
    } else {
        // Both keys empty is the only case that returns nothing with problem left empty.
        if (salt.isEmpty() && hash.isEmpty())
            return std::nullopt; // none set: nothing unlocks the area
        parameters.iterations = kLegacyIterations;
        saltBytes = FromBase64(salt);
        hashBytes = FromBase64(hash);
    }
    // An empty salt in the two-key form fails here, because FromBase64 refuses empty text.
    if (!saltBytes || saltBytes->size() > kMaxSaltBytes)
        return Refuse(problem, QStringLiteral("sale non valido"));
    if (!hashBytes || hashBytes->size() != kHashBytes)
        return Refuse(problem, QStringLiteral("hash non valido"));
    parameters.salt = *saltBytes;
    parameters.hash = *hashBytes;
    return parameters;
}

bool MaintenancePassword::Matches(const QString& entered, const QString& salt,
                                  const QString& hash) {
    const std::optional<Parameters> stored = Read(salt, hash);
    if (!stored)
        return false; // none set, or none usable: nothing unlocks the area
    return EqualInConstantTime(Derive(entered, stored->salt, stored->iterations), stored->hash);
}
