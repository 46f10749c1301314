#include "record/ChainWriter.h"

#include "record/SqliteConnection.h"

#include <sqlite3.h>

ChainWriter::ChainWriter(SqliteConnection& db)
    : m_db(db) {
    m_row.reserve(256);
}

bool ChainWriter::begin(QString* error) {
    const auto samples = m_db.scalar(QStringLiteral("SELECT COALESCE(MAX(rowid), 0) FROM samples"));
    const auto events = m_db.scalar(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM events"));
    if (!samples || !events) {
        if (error)
            *error = m_db.errorText();
        return false;
    }
    m_samplesFrom = *samples;
    m_eventsFrom = *events;
    return true;
}

ChainWriter::Pending* ChainWriter::pending(qint64 preparationId, qint64 timeMs) {
    if (m_last != nullptr && m_lastId == preparationId)
        return m_last;
    auto found = m_links.find(preparationId);
    if (found == m_links.end()) {
        // The chain itself says where it stands, whatever the preparation's row holds.
        SqliteStatement last = m_db.prepare(QStringLiteral(
            "SELECT seq, hash FROM chain WHERE preparation_id = ? ORDER BY seq DESC LIMIT 1"));
        last.bind(1, preparationId);
        const int stepped = last.step();
        if (stepped != SQLITE_ROW && stepped != SQLITE_DONE) {
            m_error = m_db.errorText();
            return nullptr;
        }
        qint64 seq = 1;
        QByteArray previous;
        if (stepped == SQLITE_ROW) {
            seq = last.int64(0) + 1;
            const auto* hash = static_cast<const char*>(sqlite3_column_blob(last.handle(), 1));
            previous = QByteArray(hash, sqlite3_column_bytes(last.handle(), 1));
        }
        found = m_links.try_emplace(preparationId, preparationId, seq, previous, timeMs).first;
    }
    m_lastId = preparationId;
    m_last = &found->second;
    return m_last;
}

bool ChainWriter::sample(qint64 preparationId, const SampleRow& row, const QByteArray& raw) {
    Pending* link = pending(preparationId, row.timeMs);
    if (link == nullptr)
        return false;
    m_row.clear();
    RecordChain::AppendSample(m_row, row, raw);
    link->link.add(m_row);
    link->firstMs = std::min(link->firstMs, row.timeMs);
    ++link->samples;
    return true;
}

bool ChainWriter::event(qint64 preparationId, qint64 timeMs, const QByteArray& kind,
                        const QByteArray& detail, const QByteArray& origin,
                        const QByteArray& author) {
    Pending* link = pending(preparationId, timeMs);
    if (link == nullptr)
        return false;
    m_row.clear();
    RecordChain::AppendEvent(m_row, timeMs, kind, detail, origin, author);
    link->link.add(m_row);
    link->firstMs = std::min(link->firstMs, timeMs);
    ++link->events;
    return true;
}

bool ChainWriter::finish(QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why.isEmpty() ? m_db.errorText() : why;
        return false;
    };
    if (!m_error.isEmpty())
        return fail(m_error);
    if (m_links.empty())
        return true;
    const auto samples = m_db.scalar(QStringLiteral("SELECT COALESCE(MAX(rowid), 0) FROM samples"));
    const auto events = m_db.scalar(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM events"));
    if (!samples || !events)
        return fail(QString());
    SqliteStatement insert = m_db.prepare(QStringLiteral(
        "INSERT INTO chain(preparation_id, seq, samples_upto, events_upto, sample_rows, "
        "event_rows, first_ms, hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    SqliteStatement update = m_db.prepare(
        QStringLiteral("UPDATE preparations SET chain_seq = ?1, chain_hash = ?2, "
                       "chain_samples_from = COALESCE(chain_samples_from, ?3), "
                       "chain_events_from = COALESCE(chain_events_from, ?4) WHERE id = ?5"));
    if (!insert.valid() || !update.valid())
        return fail(QString());
    for (const auto& [id, link] : m_links) {
        const QByteArray hash = link.link.result();
        insert.reset();
        insert.bind(1, id);
        insert.bind(2, link.seq);
        insert.bind(3, *samples);
        insert.bind(4, *events);
        insert.bind(5, link.samples);
        insert.bind(6, link.events);
        insert.bind(7, link.firstMs);
        insert.bindBlob(8, hash);
        if (insert.step() != SQLITE_DONE)
            return fail(QString());
        update.reset();
        update.bind(1, link.seq);
        update.bindBlob(2, hash);
        update.bind(3, m_samplesFrom);
        update.bind(4, m_eventsFrom);
        update.bind(5, id);
        if (update.step() != SQLITE_DONE)
            return fail(QString());
    }
    insert.reset();
    update.reset();
    m_links.clear();
    m_last = nullptr;
    return true;
}
