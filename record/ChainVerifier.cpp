#include "record/ChainVerifier.h"

#include "record/RecordChain.h"
#include "record/SqliteConnection.h"

#include <sqlite3.h>
#include <vector>

namespace {

struct StoredLink {
    qint64 seq = 0;
    qint64 samplesUpto = 0;
    qint64 eventsUpto = 0;
    qint64 sampleRows = 0;
    qint64 eventRows = 0;
    qint64 firstMs = 0;
    QByteArray hash;
};

QByteArray Blob(const SqliteStatement& row, int column) {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(row.handle(), column));
    return QByteArray(data, sqlite3_column_bytes(row.handle(), column));
}

// The rows of one table of a preparation, in the order the writer inserted them, read as they
// come: a cursor the links take their rows from.
class Rows final {
public:
    Rows(SqliteConnection& db, const QString& sql, qint64 preparationId, char kind)
        : m_statement(db.prepare(sql))
        , m_kind(kind) {
        if (m_statement.valid())
            m_statement.bind(1, preparationId);
        advance();
    }
    bool failed() const { return m_state != SQLITE_ROW && m_state != SQLITE_DONE; }
    bool more() const { return m_state == SQLITE_ROW; }
    qint64 key() const { return m_statement.int64(0); }
    qint64 timeMs() const { return m_statement.int64(1); }
    // The current row's canonical bytes: every column after its key.
    void append(QByteArray& out) const {
        out.append(m_kind);
        const int columns = sqlite3_column_count(m_statement.handle());
        for (int c = 1; c < columns; ++c)
            RecordChain::AppendColumn(out, m_statement.handle(), c);
    }
    void advance() { m_state = m_statement.valid() ? m_statement.step() : SQLITE_ERROR; }

private:
    SqliteStatement m_statement;
    char m_kind;
    int m_state = SQLITE_DONE;
};

std::optional<ChainCheck> Run(SqliteConnection& db, qint64 id, QString* error) {
    auto failed = [&]() -> std::optional<ChainCheck> {
        if (error)
            *error = db.errorText();
        return std::nullopt;
    };
    ChainCheck check;
    SqliteStatement head = db.prepare(
        QStringLiteral("SELECT chain_samples_from, chain_events_from, chain_seq, chain_hash, "
                       "COALESCE(last_ms, started_ms) FROM preparations WHERE id = ?"));
    head.bind(1, id);
    if (head.step() != SQLITE_ROW)
        return failed();
    const qint64 samplesFrom = head.isNull(0) ? 0 : head.int64(0);
    const qint64 eventsFrom = head.isNull(1) ? 0 : head.int64(1);
    const qint64 summarySeq = head.isNull(2) ? 0 : head.int64(2); // 0: no chain
    const QByteArray summaryHash = Blob(head, 3);
    const qint64 lastMs = head.int64(4);

    std::vector<StoredLink> links;
    SqliteStatement chain = db.prepare(
        QStringLiteral("SELECT seq, samples_upto, events_upto, sample_rows, event_rows, first_ms, "
                       "hash FROM chain WHERE preparation_id = ? ORDER BY seq"));
    chain.bind(1, id);
    int stepped = SQLITE_ERROR;
    while (chain.valid() && (stepped = chain.step()) == SQLITE_ROW)
        links.push_back(StoredLink{chain.int64(0), chain.int64(1), chain.int64(2), chain.int64(3),
                                   chain.int64(4), chain.int64(5), Blob(chain, 6)});
    if (stepped != SQLITE_DONE)
        return failed();
    auto altered = [&](qint64 atMs, const QString& reason) {
        check.state = ChainCheck::State::Altered;
        check.fromMs = atMs;
        check.reason = reason;
        return check;
    };
    if (links.empty()) {
        if (summarySeq > 0)
            return altered(lastMs, QStringLiteral("catena eliminata"));
        return check; // recorded before the chain
    }

    Rows samples(db,
                 QStringLiteral("SELECT rowid, t_ms, running, paused, phase, temperature, "
                                "set_point, time_left_s, heater, stirrer, alarm_code, raw FROM "
                                "samples WHERE preparation_id = ? ORDER BY rowid"),
                 id, 'S');
    Rows events(db,
                QStringLiteral("SELECT id, t_ms, kind, detail, origin, author FROM events WHERE "
                               "preparation_id = ? ORDER BY id"),
                id, 'E');
    if (samples.failed() || events.failed())
        return failed();
    // Rows written before the chain began: nothing to check them against.
    std::optional<qint64> chainedFrom;
    for (Rows* rows : {&samples, &events}) {
        const qint64 from = rows == &samples ? samplesFrom : eventsFrom;
        while (rows->more() && rows->key() <= from) {
            ++check.unchained;
            rows->advance();
        }
    }

    QByteArray previous;
    QByteArray row;
    row.reserve(256);
    for (std::size_t k = 0; k < links.size(); ++k) {
        const StoredLink& link = links[k];
        if (link.seq != qint64(k) + 1)
            return altered(link.firstMs, QStringLiteral("anello della catena mancante"));
        RecordChain::Link computed(id, link.seq, previous);
        qint64 counted[2] = {0, 0};
        for (Rows* rows : {&samples, &events}) {
            const bool isSample = rows == &samples;
            const qint64 upto = isSample ? link.samplesUpto : link.eventsUpto;
            while (rows->more() && rows->key() <= upto) {
                row.clear();
                rows->append(row);
                computed.add(row);
                ++counted[isSample ? 0 : 1];
                rows->advance();
            }
            if (rows->failed())
                return failed();
        }
        const QByteArray hash = computed.result();
        const qint64 expected = link.sampleRows + link.eventRows;
        const qint64 found = counted[0] + counted[1];
        if (found < expected)
            return altered(link.firstMs, QStringLiteral("righe eliminate"));
        if (found > expected)
            return altered(link.firstMs, QStringLiteral("righe aggiunte"));
        if (hash != link.hash)
            return altered(link.firstMs, QStringLiteral("valori modificati"));
        if (!chainedFrom && found > 0)
            chainedFrom = link.firstMs;
        previous = hash;
    }
    // Rows beyond the last link were not written by the writer.
    std::optional<qint64> extra;
    for (Rows* rows : {&samples, &events})
        if (rows->more())
            extra = extra ? std::min(*extra, rows->timeMs()) : rows->timeMs();
    if (extra)
        return altered(*extra, QStringLiteral("righe aggiunte fuori dalla catena"));
    if (summarySeq != links.back().seq || summaryHash != links.back().hash)
        return altered(lastMs, QStringLiteral("ultimi anelli della catena eliminati"));
    check.state = ChainCheck::State::Intact;
    check.links = qint64(links.size());
    check.lastHash = previous;
    if (check.unchained > 0)
        check.fromMs = chainedFrom;
    return check;
}

} // namespace

std::optional<ChainCheck> ChainVerifier::Check(SqliteConnection& db, int version,
                                               qint64 preparationId, QString* error) {
    if (version < 3)
        return ChainCheck{};
    // One read transaction: a console writing beside adds rows and their links after it.
    const bool own = sqlite3_get_autocommit(db.handle()) != 0;
    if (own && !db.exec("BEGIN", error))
        return std::nullopt;
    auto result = Run(db, preparationId, error);
    if (own)
        db.exec("COMMIT", nullptr);
    return result;
}
