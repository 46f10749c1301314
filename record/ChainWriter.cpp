/*
 * Builds the hash-chained links for one write transaction. begin reads the row-id marks and the
 * chain head. Then fields, sample and event calls gather state per preparation. finish writes one
 * chain row per touched preparation and moves the head. Each sample or event is serialised into
 * the shared m_row buffer and fed into that preparation's running SHA-256, so a link's hash
 * depends on the order in which rows are reported. Links are written in ascending preparation id,
 * and each link's header carries the previous link's hash and the next global sequence number. A
 * failed lookup in pending is kept in m_error and reported by finish.
 */
#include "record/ChainWriter.h"

#include "record/SqliteConnection.h"

#include <sqlite3.h>

namespace {

// Copies the blob column into an owned QByteArray, so the bytes outlive the statement's next step
// or reset.
QByteArray Blob(const SqliteStatement& row, int column) {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(row.handle(), column));
    return QByteArray(data, sqlite3_column_bytes(row.handle(), column));
}

} // namespace

ChainWriter::ChainWriter(SqliteConnection& db)
    : m_db(db) {
    // m_row is cleared, not freed, between rows, so this capacity carries over to every serialised
    // row.
    m_row.reserve(256);
}

bool ChainWriter::begin(QString* error) {
    // COALESCE turns an empty table into 0 rather than NULL, so a first transaction marks its rows
    // as starting after 0.
    const auto samples = m_db.scalar(QStringLiteral("SELECT COALESCE(MAX(rowid), 0) FROM samples"));
    const auto events = m_db.scalar(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM events"));
    SqliteStatement head = m_db.prepare(QStringLiteral("SELECT gseq, hash FROM chain_head"));
    // An unprepared statement counts as an error, so the check below reports it through errorText.
    const int stepped = head.valid() ? head.step() : SQLITE_ERROR;
    if (!samples || !events || (stepped != SQLITE_ROW && stepped != SQLITE_DONE)) {
        if (error)
            *error = m_db.errorText();
        return false;
    }
    m_samplesFrom = *samples;
    m_eventsFrom = *events;
    // With no head row (SQLITE_DONE, an empty chain), m_sequence stays 0 and m_previous stays
    // empty, so the first link gets sequence 1.
    if (stepped == SQLITE_ROW) {
        m_sequence = head.int64(0);
        m_previous = Blob(head, 1);
    }
    return true;
}

// Returns the pending link of a preparation and creates it on first use. The pointer stays valid
// until m_links is cleared, because std::map never moves its nodes.
ChainWriter::Pending* ChainWriter::pending(qint64 preparationId) {
    // Fast path for consecutive rows of the same preparation.
    if (m_last != nullptr && m_lastId == preparationId)
        return m_last;
    auto found = m_links.find(preparationId);
    if (found == m_links.end()) {
        // The chain itself says where the preparation stands, whatever its row holds; its first
        // link in the chain across the file carries its fields.
        SqliteStatement last = m_db.prepare(QStringLiteral(
            "SELECT seq, gseq FROM chain WHERE preparation_id = ? ORDER BY seq DESC LIMIT 1"));
        last.bind(1, preparationId);
        const int stepped = last.step();
        if (stepped != SQLITE_ROW && stepped != SQLITE_DONE) {
            // Kept for finish to report, since callers of sample, event and fields get only false.
            m_error = m_db.errorText();
            return nullptr;
        }
        found = m_links.try_emplace(preparationId).first;
        Pending& link = found->second;
        // Example: a last stored seq of 4 gives 5, and a preparation with no link yet gives 1.
        link.seq = stepped == SQLITE_ROW ? last.int64(0) + 1 : 1;
        // A first link, or a last link with a NULL gseq, makes this link carry the preparation's
        // fields.
        link.fields = stepped != SQLITE_ROW || last.isNull(1);
    }
    m_lastId = preparationId;
    m_last = &found->second;
    return m_last;
}

bool ChainWriter::fields(qint64 preparationId, qint64 timeMs) {
    Pending* link = pending(preparationId);
    if (link == nullptr)
        return false;
    link->fields = true;
    if (timeMs > 0) // an update of what became known has no time of its own
        link->firstMs = std::min(link->firstMs, timeMs);
    return true;
}

bool ChainWriter::sample(qint64 preparationId, const SampleRow& row, const QByteArray& raw) {
    Pending* link = pending(preparationId);
    if (link == nullptr)
        return false;
    // The serialised bytes go into the running hash, so calls must come in the order the rows are
    // inserted.
    m_row.clear();
    RecordChain::AppendSample(m_row, row, raw);
    link->rows.addData(m_row);
    // firstMs keeps the earliest time seen. Starting at kNoTime lets the first row always win.
    link->firstMs = std::min(link->firstMs, row.timeMs);
    ++link->samples;
    return true;
}

bool ChainWriter::event(qint64 preparationId, qint64 timeMs, const QByteArray& kind,
                        const QByteArray& detail, const QByteArray& origin,
                        const QByteArray& author, const RecordChain::Audit& audit) {
    Pending* link = pending(preparationId);
    if (link == nullptr)
        return false;
    m_row.clear();
    RecordChain::AppendEvent(m_row, timeMs, kind, detail, origin, author, audit);
    link->rows.addData(m_row);
    link->firstMs = std::min(link->firstMs, timeMs);
    ++link->events;
    return true;
}

// Writes the pending links, then the head. Any failure returns at once with the reason in error.
bool ChainWriter::finish(QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why.isEmpty() ? m_db.errorText() : why;
        return false;
    };
    // A lookup failure from pending during the transaction stops finish before anything is
    // written.
    if (!m_error.isEmpty())
        return fail(m_error);
    m_added.clear();
    // No preparation was touched, so nothing is added and the head stays as it was.
    if (m_links.empty())
        return true;
    // These maxima now include this transaction's rows, and they become every link's samples_upto
    // and events_upto.
    const auto samples = m_db.scalar(QStringLiteral("SELECT COALESCE(MAX(rowid), 0) FROM samples"));
    const auto events = m_db.scalar(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM events"));
    if (!samples || !events)
        return fail(QString());
    // The marks first: they are fields of the preparation too.
    SqliteStatement marks = m_db.prepare(
        QStringLiteral("UPDATE preparations SET chain_samples_from = COALESCE(chain_samples_from, "
                       "?1), chain_events_from = COALESCE(chain_events_from, ?2) WHERE id = ?3"));
    SqliteStatement read =
        m_db.prepare(QStringLiteral("SELECT ") + QLatin1String(RecordChain::kFieldColumns) +
                     QStringLiteral(", ") + QLatin1String(RecordChain::kSummaryColumns) +
                     QStringLiteral(" FROM preparations WHERE id = ?"));
    SqliteStatement insert = m_db.prepare(QStringLiteral(
        "INSERT INTO chain(preparation_id, seq, samples_upto, events_upto, sample_rows, "
        "event_rows, first_ms, hash, gseq, fields) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    SqliteStatement update = m_db.prepare(
        QStringLiteral("UPDATE preparations SET chain_seq = ?1, chain_hash = ?2 WHERE id = ?3"));
    if (!marks.valid() || !read.valid() || !insert.valid() || !update.valid())
        return fail(QString());
    // COALESCE keeps marks that are already set, so only a preparation's first chained transaction
    // records where its chain began.
    for (auto& [id, link] : m_links) {
        marks.reset();
        marks.bind(1, m_samplesFrom);
        marks.bind(2, m_eventsFrom);
        marks.bind(3, id);
        if (marks.step() != SQLITE_DONE)
            return fail(QString());
    }
    marks.reset();
    for (auto& [id, link] : m_links) {
        // The sequence is the head's plus one. Example: with head 5, the first preparation's link
        // gets 6 and the next one gets 7.
        RecordChain::LinkHeader header{m_previous,   m_sequence + 1, id,          link.seq,
                                       link.samples, link.events,    QByteArray()};
        read.reset();
        read.bind(1, id);
        const int found = read.step();
        // A missing preparation row (SQLITE_DONE) leaves the fields and summary empty and the time
        // as gathered.
        if (found == SQLITE_ROW) {
            if (link.fields)
                header.fields = RecordChain::FieldsDigest(read.handle());
            // A preparation begun before this chain has rows outside it its summary counts.
            if (read.isNull(RecordChain::kFieldCount - 1))
                header.summary = RecordChain::SummaryBytes(read.handle(), RecordChain::kFieldCount);
            // No row or field time was given, so the time is taken from the preparation row.
            if (link.firstMs == kNoTime)
                link.firstMs = read.int64(7); // started_ms
        } else if (found != SQLITE_DONE) {
            return fail(QString());
        }
        // The hash covers the header, which includes the previous head's hash, together with the
        // SHA-256 of this link's serialised rows in order.
        const QByteArray hash = RecordChain::LinkHash(header, link.rows.result());
        insert.reset();
        insert.bind(1, id);
        insert.bind(2, link.seq);
        insert.bind(3, *samples);
        insert.bind(4, *events);
        insert.bind(5, link.samples);
        insert.bind(6, link.events);
        // kNoTime is never stored; a link without any time gets 0.
        insert.bind(7, link.firstMs == kNoTime ? qint64(0) : link.firstMs);
        insert.bindBlob(8, hash);
        insert.bind(9, header.sequence);
        // An empty digest is stored as NULL rather than as an empty blob.
        if (header.fields.isEmpty())
            insert.bindNull(10);
        else
            insert.bindBlob(10, header.fields);
        if (insert.step() != SQLITE_DONE)
            return fail(QString());
        update.reset();
        update.bind(1, link.seq);
        update.bindBlob(2, hash);
        update.bind(3, id);
        if (update.step() != SQLITE_DONE)
            return fail(QString());
        // Advancing the head in memory here chains the next preparation's link to this one.
        m_sequence = header.sequence;
        m_previous = hash;
        m_added[id] = Added{m_sequence, hash};
    }
    read.reset();
    insert.reset();
    update.reset();
    // chain_head keeps a single row: it is cleared, then rewritten with the new head.
    if (!m_db.exec("DELETE FROM chain_head", nullptr))
        return fail(QString());
    SqliteStatement head =
        m_db.prepare(QStringLiteral("INSERT INTO chain_head(gseq, hash) VALUES (?, ?)"));
    head.bind(1, m_sequence);
    head.bindBlob(2, m_previous);
    if (!head.valid() || head.step() != SQLITE_DONE)
        return fail(QString());
    // m_last is reset along with m_links because it points into that map.
    m_links.clear();
    m_last = nullptr;
    return true;
}
