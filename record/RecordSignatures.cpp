/*
 * Checks the signature's meaning against a fixed list, builds a signature entry stamped with the
 * current time and the signer's account, and hands it to RecordNotes::Append together with a
 * callback. The callback sets the entry's fingerprint from a check of the preparation's chain, or
 * returns the reason the signature is refused.
 */
#include "record/RecordSignatures.h"

#include "record/ChainVerifier.h"
#include "record/RecordChain.h"
#include "record/RecordNotes.h"
#include "record/RecordSchema.h"
#include "record/RecordTypes.h"

#include <QDateTime>

const QStringList& RecordSignatures::Meanings() {
    static const QStringList meanings{QStringLiteral("esecuzione"), QStringLiteral("revisione"),
                                      QStringLiteral("approvazione")};
    return meanings;
}

bool RecordSignatures::Sign(const QString& path, qint64 preparationId, const QString& meaning,
                            const QString& account, const QString& fullName, QString* error) {
    // The match is exact and case-sensitive, so "Revisione" is refused the same as an unknown
    // meaning.
    if (!Meanings().contains(meaning)) {
        if (error)
            *error = QStringLiteral("significato della firma non valido: ") + meaning;
        return false;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // One instant serves as the entry's time and, below, as its written time; the full name is
    // cleaned and cut to 200 characters.
    RecordNotes::Entry entry{preparationId,
                             now,
                             EventKind::Signature,
                             meaning,
                             RecordNotes::Clean(fullName).left(200),
                             {}};
    entry.audit.writtenMs = now;
    entry.audit.account = account.toUtf8();
    // Returns an empty string once the fingerprint is set in the entry's reason; any other text is
    // the reason nothing is signed.
    auto fingerprint = [](SqliteConnection& db, RecordNotes::Entry& e) {
        QString why;
        const auto check = ChainVerifier::Check(db, RecordSchema::kVersion, e.preparationId, &why);
        if (!check)
            return QStringLiteral("catena non leggibile: ") + why;
        if (check->state == ChainCheck::State::Altered)
            return QStringLiteral("la preparazione non è integra (%1): non si firma")
                .arg(check->reason);
        // An empty last hash means the preparation has no link at all.
        if (check->lastHash.isEmpty())
            return QStringLiteral("preparazione registrata prima della catena: non si firma");
        e.audit.reason = RecordChain::Fingerprint(check->lastHash).toUtf8();
        return QString();
    };
    return RecordNotes::Append(path, std::move(entry), error, fingerprint);
}
