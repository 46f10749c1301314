#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class SqliteConnection;

// What the chain says of one preparation's rows.
struct ChainCheck {
    enum class State {
        Intact,       // every row is the one the writer hashed
        Unverifiable, // recorded before the chain: nothing to check against
        Altered,      // a row changed, went or came that the writer did not write
    };
    State state = State::Unverifiable;
    qint64 links = 0;
    QByteArray lastHash; // Intact: the preparation's fingerprint
    // Altered: the first moment whose rows no longer match. Intact with rows written before the
    // chain (a record brought to this version while the preparation ran): where the chain begins.
    std::optional<qint64> fromMs;
    qint64 unchained = 0; // rows written before the chain
    QString reason;       // Altered: what was found, in Italian
};

// Recomputes a preparation's chain from its rows as they are stored now (see RecordChain), in one
// read transaction, reading each row once; it writes nothing.
namespace ChainVerifier {

// Nothing, with the reason in `error`, when a read fails.
std::optional<ChainCheck> Check(SqliteConnection& db, int version, qint64 preparationId,
                                QString* error);

} // namespace ChainVerifier
