#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

class SqliteConnection;

// What the chain says of one preparation's rows and fields.
struct ChainCheck {
    enum class State {
        Intact,       // every row and field is the one the writer hashed
        Unverifiable, // recorded before the chain: nothing to check against
        Altered,      // a row or field changed, went or came that the writer did not write
    };
    State state = State::Unverifiable;
    qint64 links = 0;
    // The preparation's fingerprint as its rows and fields give it now: the stored one when
    // intact, another one when they were changed (empty when nothing was chained).
    QByteArray lastHash;
    // Altered: the first moment whose rows no longer match. Intact with rows written before the
    // chain (a record brought to this version while the preparation ran): where the chain begins.
    std::optional<qint64> fromMs;
    qint64 unchained = 0;      // rows written before the chain
    QString reason;            // Altered: what was found first, in Italian
    bool earlierChain = false; // every link is of the per-preparation chain of version 3
};

// Recomputes a preparation's chain from its rows and fields as they are stored now (see
// RecordChain), in one read transaction, reading each row once; it writes nothing.
namespace ChainVerifier {

// Nothing, with the reason in `error`, when a read fails.
std::optional<ChainCheck> Check(SqliteConnection& db, int version, qint64 preparationId,
                                QString* error);

// What the chain across the file says beyond each preparation: a link number missing (a
// preparation, a day row or rows deleted with their links), a head that is not its last link (the
// end of the file cut off), links of a preparation no longer there.
struct Finding {
    qint64 preparationId = 0; // 0: the file
    qint64 atMs = 0;
    QString reason;
};
std::optional<std::vector<Finding>> CheckFile(SqliteConnection& db, int version, QString* error);

} // namespace ChainVerifier
