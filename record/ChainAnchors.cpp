/*
 * Reads anchors, which are fingerprints kept outside the record, and checks them against the chain
 * table. Parse accepts one JSON array or lines that each hold a JSON object, and FromObject turns
 * every usable object into an Anchor. Check looks each anchor up by its link number when it has
 * one, otherwise by preparation and hash. Json writes the object form that Parse reads back.
 */
#include "record/ChainAnchors.h"

#include "record/RecordChain.h"
#include "record/SqliteConnection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <sqlite3.h>

namespace {

// Lines longer than 64 * 1024 = 65536 bytes are skipped without being parsed.
constexpr qsizetype kLongestLine = 64 * 1024;

// An object with no parsable fingerprint, or with neither a usable preparation nor a usable
// sequence, yields nothing, so stray JSON is skipped rather than rejected.
std::optional<ChainAnchors::Anchor> FromObject(const QJsonObject& object, int line) {
    const QByteArray hash =
        RecordChain::ParseFingerprint(object.value(QLatin1String("fingerprint")).toString());
    if (hash.isEmpty())
        return std::nullopt;
    ChainAnchors::Anchor anchor;
    anchor.hash = hash;
    anchor.line = line;
    const auto id = [&](const char* key) -> std::optional<qint64> {
        const QJsonValue value = object.value(QLatin1String(key));
        // Only JSON numbers from 1 up to 9e15 count, which stays below 2^53, where doubles still
        // hold integers exactly; e.g. 0, -3 or the string "12" give no id.
        if (!value.isDouble() || value.toDouble() < 1 || value.toDouble() > 9.0e15)
            return std::nullopt;
        return qint64(value.toDouble());
    };
    anchor.preparationId = id("preparation");
    anchor.sequence = id("sequence");
    if (!anchor.preparationId && !anchor.sequence)
        return std::nullopt;
    return anchor;
}

} // namespace

QByteArray ChainAnchors::Json(qint64 preparationId, const QString& name, qint64 sequence,
                              const QByteArray& hash) {
    const QJsonObject object{{QStringLiteral("preparation"), double(preparationId)},
                             {QStringLiteral("name"), name},
                             {QStringLiteral("sequence"), double(sequence)},
                             {QStringLiteral("fingerprint"), RecordChain::Fingerprint(hash)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<std::vector<ChainAnchors::Anchor>> ChainAnchors::Parse(const QByteArray& text,
                                                                     QString* error) {
    std::vector<Anchor> anchors;
    const QByteArray trimmed = text.trimmed();
    if (trimmed.startsWith('[')) {
        QJsonParseError parsed;
        const QJsonDocument document = QJsonDocument::fromJson(trimmed, &parsed);
        if (!document.isArray()) {
            if (error)
                *error = QStringLiteral("elenco JSON non valido: ") + parsed.errorString();
            return std::nullopt;
        }
        // In a list, `line` holds the element's 1-based position rather than a text line.
        int index = 0;
        for (const QJsonValue& value : document.array())
            if (auto anchor = FromObject(value.toObject(), ++index))
                anchors.push_back(std::move(*anchor));
    } else {
        int number = 0;
        for (const QByteArray& line : text.split('\n')) {
            ++number;
            // Everything before the first brace, such as the topic that mosquitto_sub -v prints,
            // is dropped; a line with no brace holds no anchor.
            const qsizetype brace = line.indexOf('{');
            if (brace < 0 || line.size() > kLongestLine)
                continue;
            const QJsonDocument document = QJsonDocument::fromJson(line.mid(brace).trimmed());
            if (auto anchor = FromObject(document.object(), number))
                anchors.push_back(std::move(*anchor));
        }
    }
    // A file whose lines or objects were all skipped fails, so a wrong file cannot pass as checked
    // with no mismatches.
    if (anchors.empty()) {
        if (error)
            *error = QStringLiteral("nessuna ancora nel file");
        return std::nullopt;
    }
    return anchors;
}

std::optional<std::vector<ChainAnchors::Mismatch>>
ChainAnchors::Check(SqliteConnection& db, const std::vector<Anchor>& anchors, QString* error) {
    SqliteStatement bySequence =
        db.prepare(QStringLiteral("SELECT preparation_id, hash FROM chain WHERE gseq = ?"));
    SqliteStatement byHash = db.prepare(
        QStringLiteral("SELECT 1 FROM chain WHERE preparation_id = ? AND hash = ? LIMIT 1"));
    SqliteStatement known = db.prepare(QStringLiteral("SELECT 1 FROM preparations WHERE id = ?"));
    if (!bySequence.valid() || !byHash.valid() || !known.valid()) {
        if (error)
            *error = db.errorText();
        return std::nullopt;
    }
    std::vector<Mismatch> mismatches;
    auto failed = [&]() -> std::optional<std::vector<Mismatch>> {
        if (error)
            *error = db.errorText();
        return std::nullopt;
    };
    for (const Anchor& anchor : anchors) {
        QString reason;
        // A link number pins one row across the file, so it is looked up first; the preparation is
        // compared only when the anchor names one.
        if (anchor.sequence) {
            // The same prepared statement serves every anchor, so it must be reset before
            // rebinding.
            bySequence.reset();
            bySequence.bind(1, *anchor.sequence);
            const int found = bySequence.step();
            if (found == SQLITE_DONE) {
                reason = QStringLiteral("anello %1 assente dalla catena").arg(*anchor.sequence);
            } else if (found != SQLITE_ROW) {
                return failed();
            } else {
                const auto* data =
                    static_cast<const char*>(sqlite3_column_blob(bySequence.handle(), 1));
                const QByteArray hash(data, sqlite3_column_bytes(bySequence.handle(), 1));
                if (anchor.preparationId && bySequence.int64(0) != *anchor.preparationId)
                    reason = QStringLiteral("l'anello %1 è di un'altra preparazione")
                                 .arg(*anchor.sequence);
                else if (hash != anchor.hash)
                    reason =
                        QStringLiteral("l'anello %1 ha un'altra impronta").arg(*anchor.sequence);
            }
        } else {
            // Without a link number, any link of that preparation that carries the hash matches.
            known.reset();
            known.bind(1, *anchor.preparationId);
            const int exists = known.step();
            // Both queries run before a reason is chosen, so a read error in either one aborts the
            // check instead of showing up as a mismatch.
            if (exists != SQLITE_ROW && exists != SQLITE_DONE)
                return failed();
            byHash.reset();
            byHash.bind(1, *anchor.preparationId);
            byHash.bindBlob(2, anchor.hash);
            const int found = byHash.step();
            if (found != SQLITE_ROW && found != SQLITE_DONE)
                return failed();
            // A missing preparation takes precedence over a missing hash, so a deleted preparation
            // is reported only for itself.
            if (exists == SQLITE_DONE)
                reason = QStringLiteral("preparazione assente dal registro");
            else if (found == SQLITE_DONE)
                reason = QStringLiteral("impronta non più nella catena");
        }
        // An empty reason means the record still matches the anchor.
        if (!reason.isEmpty())
            mismatches.push_back(Mismatch{anchor, reason});
    }
    return mismatches;
}
