#include "core/MaintenancePassword.h"

#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

bool EqualInConstantTime(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

} // namespace

QByteArray MaintenancePassword::Derive(const QString& password, const QByteArray& salt) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              kIterations, kHashBytes);
}

MaintenancePassword::Stored MaintenancePassword::Make(const QString& password) {
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    return Stored{QString::fromLatin1(salt.toBase64()),
                  QString::fromLatin1(Derive(password, salt).toBase64())};
}

bool MaintenancePassword::Matches(const QString& entered, const QString& salt,
                                  const QString& hash) {
    const QByteArray saltBytes = QByteArray::fromBase64(salt.toLatin1());
    const QByteArray hashBytes = QByteArray::fromBase64(hash.toLatin1());
    if (saltBytes.isEmpty() || hashBytes.size() != kHashBytes)
        return false; // none set: nothing unlocks the area
    return EqualInConstantTime(Derive(entered, saltBytes), hashBytes);
}
