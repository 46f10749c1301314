#pragma once

#include <QString>
#include <QStringList>

// An electronic signature on a preparation: the signer's account and full name, what the
// signature means, when it was written with the zone, and the fingerprint it signs, written as a
// chained entry of the preparation of its own (see RecordNotes::Append). The fingerprint is the
// preparation's, recomputed from its rows and fields inside the transaction that writes the
// signature: a preparation whose chain no longer matches is not signed, and a signature copied
// onto another preparation no longer matches that one's chain. Who the signer is was checked
// before (see PamCheck): this only writes.
namespace RecordSignatures {

// esecuzione, revisione, approvazione
const QStringList& Meanings();

// False with the reason in `error`; nothing is written then.
bool Sign(const QString& path, qint64 preparationId, const QString& meaning, const QString& account,
          const QString& fullName, QString* error);

} // namespace RecordSignatures
