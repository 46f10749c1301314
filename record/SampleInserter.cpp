/*
 * Batches sample rows into multi-row INSERT statements on a raw SQLite handle. add() queues a row
 * pointer with its message bytes. When the queue reaches kRowsPerStatement, insert() binds every
 * queued row into one statement and steps it, and finish() flushes the remainder with a statement
 * prepared just for that count. The full-size statement is prepared once, cached in m_full, reset
 * after each use and finalized by the destructor, while other sizes are finalized at once. The
 * queue is cleared after each attempt, whether it succeeds or fails, so rows that failed are not
 * tried again.
 */
#include "record/SampleInserter.h"

#include <sqlite3.h>

namespace {

constexpr int kColumns = 12;

// Builds one VALUES group of twelve placeholders per row, separated by commas; rows=3 gives three
// groups and 36 parameters, matching the layout Bind uses.
QByteArray InsertText(int rows) {
    QByteArray sql =
        "INSERT INTO samples(preparation_id, t_ms, running, paused, phase, "
        "temperature, set_point, time_left_s, heater, stirrer, alarm_code, raw) VALUES ";
    for (int i = 0; i < rows; ++i)
        sql += i == 0 ? "(?,?,?,?,?,?,?,?,?,?,?,?)" : ",(?,?,?,?,?,?,?,?,?,?,?,?)";
    return sql;
}

// Binds one row's twelve columns from parameter `first` (counted from 1), in the column order
// InsertText lists.
void Bind(sqlite3_stmt* s, int first, qint64 preparationId, const SampleRow& row,
          const QByteArray& raw) {
    sqlite3_bind_int64(s, first, preparationId);
    sqlite3_bind_int64(s, first + 1, row.timeMs);
    sqlite3_bind_int(s, first + 2, row.running ? 1 : 0);
    sqlite3_bind_int(s, first + 3, row.paused ? 1 : 0);
    sqlite3_bind_int(s, first + 4, row.phase);
    if (row.temperature)
        sqlite3_bind_double(s, first + 5, *row.temperature);
    else
        sqlite3_bind_null(s, first + 5);
    sqlite3_bind_double(s, first + 6, row.setPoint);
    sqlite3_bind_int(s, first + 7, row.timeLeft);
    sqlite3_bind_int(s, first + 8, row.heater ? 1 : 0);
    sqlite3_bind_int(s, first + 9, row.stirrer ? 1 : 0);
    sqlite3_bind_int(s, first + 10, row.alarmCode);
    // The text column holds "" for no text, never NULL; the bytes outlive the step.
    sqlite3_bind_text(s, first + 11, raw.isNull() ? "" : raw.constData(), int(raw.size()),
                      SQLITE_STATIC);
}

} // namespace

SampleInserter::SampleInserter(sqlite3* db)
    : m_db(db) {
    if (m_db == nullptr)
        m_error = QStringLiteral("connessione SQLite non disponibile");
    m_queued.reserve(kRowsPerStatement);
}

SampleInserter::~SampleInserter() {
    sqlite3_finalize(m_full);
}

bool SampleInserter::add(qint64 preparationId, const SampleRow& row, QByteArray raw) {
    m_queued.push_back(Queued{preparationId, &row, std::move(raw)});
    // The 32nd queued row triggers an insert of all 32; until then the row only waits and the call
    // succeeds.
    return int(m_queued.size()) < kRowsPerStatement || insert(kRowsPerStatement);
}

bool SampleInserter::finish() {
    return m_queued.empty() || insert(int(m_queued.size()));
}

sqlite3_stmt* SampleInserter::statement(int rows) {
    if (m_db == nullptr)
        return nullptr;
    // Only the full size is cached; a shorter flush from finish() prepares its own statement.
    if (rows == kRowsPerStatement && m_full != nullptr)
        return m_full;
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(m_db, InsertText(rows).constData(), -1, &prepared, nullptr) !=
        SQLITE_OK) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_finalize(prepared);
        return nullptr;
    }
    if (rows == kRowsPerStatement)
        m_full = prepared;
    return prepared;
}

bool SampleInserter::insert(int rows) {
    sqlite3_stmt* s = statement(rows);
    if (s == nullptr) {
        m_queued.clear();
        return false;
    }
    // Row i takes parameters 1 + 12*i through 12 + 12*i, so row 2 takes 25 to 36.
    for (int i = 0; i < rows; ++i)
        Bind(s, 1 + i * kColumns, m_queued[std::size_t(i)].preparationId,
             *m_queued[std::size_t(i)].row, m_queued[std::size_t(i)].raw);
    const int stepped = sqlite3_step(s);
    if (stepped != SQLITE_DONE)
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    // Resetting rather than finalizing keeps the cached statement for the next batch; its old
    // bindings are overwritten then because every parameter is bound again.
    if (s == m_full)
        sqlite3_reset(s);
    else
        sqlite3_finalize(s);
    m_queued.clear();
    return stepped == SQLITE_DONE;
}
