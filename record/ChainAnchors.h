#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

class SqliteConnection;

// Fingerprints that left the computer when they were made, checked against the record: whoever
// can write the file can recompute its whole chain, but not the fingerprints a broker, a mailbox
// or a printed report kept. An anchor names a link of the chain across the file by its number
// and hash, and the preparation it belongs to: a preparation's fingerprint when it ended, or the
// chain's head while it recorded. The record still matches an anchor when the link it names is
// there with that hash (the rows after it, a later note or signature, only extend the chain).
namespace ChainAnchors {

struct Anchor {
    std::optional<qint64> preparationId;
    std::optional<qint64> sequence; // the link's number across the file
    QByteArray hash;
    int line = 0; // where it was read, for the person who reads the finding
};

// The JSON object an anchor is sent as: {"preparation": 12, "sequence": 4711, "fingerprint":
// "3f2a9c1e 0b1d7a44 …"} (and "name", for whoever reads it).
QByteArray Json(qint64 preparationId, const QString& name, qint64 sequence, const QByteArray& hash);

// The anchors a lab kept: lines as `mosquitto_sub -v` prints them ("<topic> <JSON>", or the JSON
// alone; lines without an anchor are skipped), or one JSON list of such objects. Nothing, with
// the reason in `error`, for a file that cannot be read or holds no anchor.
std::optional<std::vector<Anchor>> Parse(const QByteArray& text, QString* error);

// The anchors the record no longer matches, each with what is wrong in Italian.
struct Mismatch {
    Anchor anchor;
    QString reason;
};
std::optional<std::vector<Mismatch>> Check(SqliteConnection& db, const std::vector<Anchor>& anchors,
                                           QString* error);

} // namespace ChainAnchors
