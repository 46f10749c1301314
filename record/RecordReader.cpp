/*
 * Reads preparation summaries, samples, events and signatures from a record through a read-only
 * connection opened once in the constructor, which also learns the schema version. Each query is
 * built for that version, with expressions standing in for columns an older file lacks. query() is
 * the one summary reader behind list(), preparation() and matches(). run() joins a summary, its
 * samples, its events and every restore entry inside one read transaction and checks the sample
 * count. Any failed step gives an empty answer, with the reason built by failure(); the chain
 * checks pass the open connection to ChainVerifier and ChainAnchors.
 */
#include "record/RecordReader.h"

#include "record/ChainVerifier.h"
#include "record/RecordSchema.h"
#include "record/SqliteConnection.h"

#include <QDateTime>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sqlite3.h>

namespace {

// The summary's columns. A first-version record has no summary, offset, kind, firmware or
// origin: they are worked out as the console's migration would, without writing them.
QString Columns(int version) {
    // The selected columns must keep the order ReadSummary reads by index, 0 to 19. Version 2 has
    // no chain columns, so indexes 18 and 19 are NULL there. The first version gets kind 'named'
    // and firmware '', and its end, highest temperature, alarm count and sample count are worked
    // out from the samples and events tables.
    if (version >= 2)
        return QStringLiteral(
                   "SELECT id, kind, name, device_name, device_address, firmware, started_ms, "
                   "COALESCE(ended_ms, last_ms), utc_offset_s, set_point1, duration1_s, "
                   "set_point2, duration2_s, COALESCE(outcome, ''), highest, alarms, "
                   "sample_count, COALESCE(last_ms, started_ms), ") +
               (version >= 3 ? QStringLiteral("chain_seq, chain_hash")
                             : QStringLiteral("NULL, NULL")) +
               QStringLiteral(" FROM preparations p ");
    return QStringLiteral(
        "SELECT id, 'named', name, device_name, device_address, '', started_ms, "
        "COALESCE(ended_ms, (SELECT MAX(t_ms) FROM samples s WHERE s.preparation_id = p.id)), "
        "NULL, set_point1, duration1_s, set_point2, duration2_s, COALESCE(outcome, ''), "
        "(SELECT MAX(temperature) FROM samples s WHERE s.preparation_id = p.id), "
        "(SELECT COUNT(*) FROM events e WHERE e.preparation_id = p.id AND e.kind = "
        "'alarm_raised'), "
        "(SELECT COUNT(*) FROM samples s WHERE s.preparation_id = p.id), "
        "COALESCE((SELECT MAX(t_ms) FROM samples s WHERE s.preparation_id = p.id), started_ms), "
        "NULL, NULL FROM preparations p ");
}

// The start as a local clock reading in milliseconds, to compare with local days. A first-version
// record kept no offset: its days are the reading computer's.
QString LocalStart(int version) {
    // Shifting by the stored offset turns UTC into the recording site's wall clock. For example, a
    // start at 10:00 UTC with utc_offset_s 3600 compares as 11:00.
    return version >= 2 ? QStringLiteral("(started_ms + utc_offset_s * 1000)")
                        : QStringLiteral("started_ms");
}

qint64 DayStartMs(QDate day, int version) {
    // From version 2 the start is already shifted to local time, so the day boundary is midnight
    // taken as UTC. A first-version start is raw UTC, so the boundary is the reading computer's
    // local midnight instead.
    return version >= 2 ? QDateTime(day, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()
                        : QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch();
}

qint32 Offset(const SqliteStatement& row, qint64 startMs) {
    // Column 8 is NULL for every first-version row, because Columns selects NULL there.
    if (row.isNull(8)) // not recorded: the reading computer's at that moment
        return QDateTime::fromMSecsSinceEpoch(startMs).offsetFromUtc();
    const qint64 offset = row.int64(8);
    // Offsets beyond 14 hours (50400 s) are read as 0. For example, 3600 is kept but 90000 becomes
    // 0.
    return std::abs(offset) <= 14 * 3600 ? qint32(offset) : 0;
}

// A NULL column leaves its optional field unset. Durations are clamped into the qint32 range, and
// alarms into 0..INT32_MAX, so an out-of-range stored value cannot wrap.
PreparationSummary ReadSummary(const SqliteStatement& row) {
    PreparationSummary p;
    p.id = row.int64(0);
    p.kind = row.text(1);
    p.name = row.text(2);
    p.deviceName = row.text(3);
    p.deviceAddress = row.text(4);
    // An empty firmware string, which is what every first-version row has, leaves firmware unset.
    if (!row.text(5).isEmpty())
        p.firmware = row.text(5);
    p.startMs = row.int64(6);
    if (!row.isNull(7))
        p.endMs = row.int64(7);
    p.utcOffset = Offset(row, p.startMs);
    if (!row.isNull(9))
        p.setPoint1 = row.real(9);
    if (!row.isNull(10))
        p.duration1 = qint32(std::clamp<qint64>(row.int64(10), INT32_MIN, INT32_MAX));
    if (!row.isNull(11))
        p.setPoint2 = row.real(11);
    if (!row.isNull(12))
        p.duration2 = qint32(std::clamp<qint64>(row.int64(12), INT32_MIN, INT32_MAX));
    p.outcome = row.text(13);
    if (!row.isNull(14))
        p.highest = row.real(14);
    p.alarms = int(std::clamp<qint64>(row.int64(15), 0, INT32_MAX));
    p.sampleCount = row.int64(16);
    p.lastSampleMs = row.int64(17);
    // The chain fields are filled only when chain_seq is present. Before version 3 the column is
    // always NULL. The hash is read as a blob of exactly the number of bytes SQLite reports.
    if (!row.isNull(18)) {
        p.chainLinks = row.int64(18);
        const auto* hash = static_cast<const char*>(sqlite3_column_blob(row.handle(), 19));
        p.chainHash = QByteArray(hash, sqlite3_column_bytes(row.handle(), 19));
    }
    return p;
}

// Parameters are numbered from 1 in list order. Any variant that is not a string is bound as a
// 64-bit integer, so callers pass only strings and integers.
void Bind(SqliteStatement& statement, const QList<QVariant>& values) {
    int index = 1;
    for (const QVariant& value : values) {
        if (value.typeId() == QMetaType::QString)
            statement.bind(index++, value.toString());
        else
            statement.bind(index++, value.toLongLong());
    }
}

} // namespace

RecordReader::RecordReader(const QString& path)
    : m_path(path) {
    // On failure m_db stays null and m_error holds the reason. Every reading method checks m_db
    // first and hands back that reason.
    m_db = RecordSchema::OpenForReading(path, &m_error, &m_version);
}

RecordReader::~RecordReader() = default;

QString RecordReader::failure(const QString& what) const {
    // Masking with 0xFF reduces an extended result code to its primary code. A corrupt file or one
    // that is not a database is then reported as damage, whatever the caller was reading.
    const int code = m_db->errorCode() & 0xFF;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        return QStringLiteral("registro danneggiato: ") + m_db->errorText();
    return what + QStringLiteral(": ") + m_db->errorText();
}

QList<PreparationSummary> RecordReader::query(const QString& where, const QList<QVariant>& values,
                                              QString* error) const {
    QList<PreparationSummary> result;
    if (!m_db) {
        if (error)
            *error = m_error;
        return result;
    }
    // The where clause is appended after "FROM preparations p ". If prepare fails, the statement
    // is invalid, the loop never runs, and stepped stays SQLITE_ERROR, so the failure is reported.
    SqliteStatement statement = m_db->prepare(Columns(m_version) + where);
    Bind(statement, values);
    int stepped = SQLITE_ERROR;
    while (statement.valid() && (stepped = statement.step()) == SQLITE_ROW)
        result.append(ReadSummary(statement));
    // A read that stops early clears the rows already read, so the caller never gets a partial
    // list.
    if (stepped != SQLITE_DONE) {
        if (error)
            *error = failure(QStringLiteral("elenco non leggibile"));
        result.clear();
    }
    return result;
}

QList<PreparationSummary> RecordReader::list(const QString& nameFilter, QDate from, QDate to,
                                             QString* error) const {
    // The always-true start lets each optional filter be appended with " AND ".
    QString where = QStringLiteral("WHERE 1 = 1");
    QList<QVariant> values;
    if (!nameFilter.isEmpty()) {
        where += QStringLiteral(" AND instr(lower(name), lower(?)) > 0");
        values << nameFilter;
    }
    if (from.isValid()) {
        where += QStringLiteral(" AND ") + LocalStart(m_version) + QStringLiteral(" >= ?");
        values << DayStartMs(from, m_version);
    }
    if (to.isValid()) {
        where += QStringLiteral(" AND ") + LocalStart(m_version) + QStringLiteral(" < ?");
        // The upper bound is the start of the day after `to`, compared with strict less-than, so
        // `to` itself is included. With from = to = day D, the rows kept have D 00:00 ≤ local
        // start < D+1 00:00.
        values << DayStartMs(to.addDays(1), m_version);
    }
    // The id breaks ties between preparations with the same start, so the order is stable.
    return query(where + QStringLiteral(" ORDER BY started_ms DESC, id DESC"), values, error);
}

std::optional<PreparationSummary> RecordReader::preparation(qint64 id) const {
    // No error is passed, so a read failure and a missing id both give nullopt.
    const auto found = query(QStringLiteral("WHERE id = ?"), {id}, nullptr);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

QList<PreparationSummary> RecordReader::matches(const QString& nameOrId, QDate from) const {
    // The exact name is tried first. Only when no name matches are digits read as an id, so a
    // preparation named "42" hides the one with id 42. The `from` date applies only to the name
    // search.
    QString where = QStringLiteral("WHERE name = ?");
    QList<QVariant> values{nameOrId};
    if (from.isValid()) {
        where += QStringLiteral(" AND ") + LocalStart(m_version) + QStringLiteral(" >= ?");
        values << DayStartMs(from, m_version);
    }
    const auto named =
        query(where + QStringLiteral(" ORDER BY started_ms DESC, id DESC"), values, nullptr);
    if (!named.isEmpty())
        return named;
    bool digits = false;
    const qint64 id = nameOrId.toLongLong(&digits);
    if (!digits)
        return {};
    const auto byId = preparation(id);
    return byId ? QList<PreparationSummary>{*byId} : QList<PreparationSummary>{};
}

std::optional<PreparationSummary> RecordReader::find(const QString& nameOrId, QDate from) const {
    const auto found = matches(nameOrId, from);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

std::vector<SampleRow> RecordReader::samples(qint64 id, bool withRaw, QString* error,
                                             std::optional<qint64> fromMs) const {
    std::vector<SampleRow> rows;
    if (!m_db) {
        if (error)
            *error = m_error;
        return rows;
    }
    const QString columns = QStringLiteral("SELECT t_ms, running, paused, phase, temperature, "
                                           "set_point, time_left_s, heater, stirrer, alarm_code") +
                            (withRaw ? QStringLiteral(", raw") : QString());
    // Without fromMs the bound is the smallest qint64, so the t_ms >= ?2 condition keeps every
    // row.
    const qint64 from = fromMs.value_or(std::numeric_limits<qint64>::min());
    // Column 10, raw, exists only when withRaw added it. The lambda reports success only when
    // stepping reached SQLITE_DONE; an invalid statement or an error gives false.
    auto read = [&](SqliteStatement& statement) {
        int stepped = SQLITE_ERROR;
        while (statement.valid() && (stepped = statement.step()) == SQLITE_ROW) {
            SampleRow row;
            row.key = id;
            row.timeMs = statement.int64(0);
            row.running = statement.int64(1) != 0;
            row.paused = statement.int64(2) != 0;
            row.phase = int(statement.int64(3));
            if (!statement.isNull(4))
                row.temperature = statement.real(4);
            row.setPoint = statement.real(5);
            row.timeLeft = qint32(statement.int64(6));
            row.heater = statement.int64(7) != 0;
            row.stirrer = statement.int64(8) != 0;
            row.alarmCode = qint32(statement.int64(9));
            if (withRaw)
                row.raw = statement.text(10);
            rows.push_back(std::move(row));
        }
        return stepped == SQLITE_DONE;
    };

    // A chained preparation's samples lie between its chain's first and last marks, written one
    // after another: read in one pass along the table, not looked up one by one from the index.
    // Where that is not all of them (rows from before the chain), the index is read instead.
    if (m_version >= 3) {
        // ?1 appears twice and is bound once. The query returns where the preparation's samples
        // start and the samples_upto of its latest chain link, by highest seq, together with the
        // recorded sample count.
        SqliteStatement range = m_db->prepare(QStringLiteral(
            "SELECT chain_samples_from, (SELECT samples_upto FROM chain WHERE preparation_id = ?1 "
            "ORDER BY seq DESC LIMIT 1), sample_count FROM preparations WHERE id = ?1"));
        range.bind(1, id);
        // A failed step, or a NULL at either end, skips the fast path, and the index query below
        // is used instead.
        if (range.step() == SQLITE_ROW && !range.isNull(0) && !range.isNull(1)) {
            const qint64 low = range.int64(0);
            const qint64 high = range.int64(1);
            const qint64 count = range.int64(2);
            // Resetting releases the range statement before the next statement runs.
            range.reset();
            // The reservation trusts the stored count only up to ten million rows, so a damaged
            // count cannot demand an unbounded allocation.
            rows.reserve(std::size_t(std::clamp<qint64>(count, 0, 10'000'000)));
            // The rowid window is (low, high]. The unary plus keeps SQLite from using an index on
            // preparation_id, so the rows are scanned along the table by rowid.
            SqliteStatement along = m_db->prepare(
                columns + QStringLiteral(" FROM samples WHERE rowid > ?3 AND rowid <= ?4 AND "
                                         "+preparation_id = ?1 AND t_ms >= ?2"));
            along.bind(1, id);
            along.bind(2, from);
            along.bind(3, low);
            along.bind(4, high);
            // A full read is accepted only if it found exactly sample_count rows. A read from
            // fromMs cannot be compared with the total, so it is accepted as read. Otherwise the
            // rows are discarded and the index query runs.
            if (read(along) && (fromMs || qint64(rows.size()) == count)) {
                // Written in time order as a rule; a clock set back is put in order here.
                if (!std::is_sorted(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
                        return a.timeMs < b.timeMs;
                    }))
                    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
                        return a.timeMs < b.timeMs;
                    });
                return rows;
            }
            rows.clear();
        }
    }
    SqliteStatement statement = m_db->prepare(
        columns + QStringLiteral(" FROM samples WHERE preparation_id = ?1 AND t_ms >= ?2 ORDER BY "
                                 "t_ms, rowid"));
    statement.bind(1, id);
    statement.bind(2, from);
    // Errors are reported only from this query; a failure on the fast path just falls back to it.
    if (!read(statement)) {
        if (error)
            *error = failure(QStringLiteral("campioni non leggibili"));
        rows.clear();
    }
    return rows;
}

std::vector<EventRow> RecordReader::events(qint64 id, QString* error) const {
    std::vector<EventRow> rows;
    if (!m_db) {
        if (error)
            *error = m_error;
        return rows;
    }
    // Each later version adds columns, and older files get constants in their place. Version 4
    // brings the audit columns; before that, written_ms and corrects are NULL and stay unset. Rows
    // are ordered by time, then by id.
    SqliteStatement statement = m_db->prepare(
        QStringLiteral("SELECT t_ms, kind, detail, ") +
        (m_version >= 2 ? QStringLiteral("origin") : QStringLiteral("''")) +
        (m_version >= 3 ? QStringLiteral(", author") : QStringLiteral(", ''")) +
        (m_version >= 4 ? QStringLiteral(", id, written_ms, account, corrects, reason")
                        : QStringLiteral(", id, NULL, '', NULL, ''")) +
        QStringLiteral(" FROM events WHERE preparation_id = ? ORDER BY t_ms, id"));
    statement.bind(1, id);
    int stepped = SQLITE_ERROR;
    while (statement.valid() && (stepped = statement.step()) == SQLITE_ROW) {
        // The positional fields are the preparation id, time, kind, detail, origin and author.
        EventRow row{id,
                     statement.int64(0),
                     statement.text(1),
                     statement.text(2),
                     statement.text(3),
                     statement.text(4)};
        row.audit.id = statement.int64(5);
        if (!statement.isNull(6))
            row.audit.writtenMs = statement.int64(6);
        row.audit.account = statement.text(7);
        if (!statement.isNull(8))
            row.audit.corrects = statement.int64(8);
        row.audit.reason = statement.text(9);
        rows.push_back(std::move(row));
    }
    if (stepped != SQLITE_DONE) {
        if (error)
            *error = failure(QStringLiteral("eventi non leggibili"));
        rows.clear();
    }
    return rows;
}

std::map<qint64, std::vector<EventRow>> RecordReader::signatures(QString* error) const {
    std::map<qint64, std::vector<EventRow>> found;
    // Before version 4 the result is an empty map, and `error` is left untouched.
    if (!m_db || m_version < 4)
        return found;
    SqliteStatement statement = m_db->prepare(QStringLiteral(
        "SELECT preparation_id, t_ms, detail, author, id, written_ms, account, reason FROM events "
        "WHERE kind = ? ORDER BY id"));
    // Ordering by id, then appending per key, keeps each preparation's signatures oldest first.
    statement.bind(1, EventKind::Signature);
    int stepped = SQLITE_ERROR;
    while (statement.valid() && (stepped = statement.step()) == SQLITE_ROW) {
        EventRow row{statement.int64(0), statement.int64(1), EventKind::Signature,
                     statement.text(2),  QString(),          statement.text(3)};
        row.audit.id = statement.int64(4);
        if (!statement.isNull(5))
            row.audit.writtenMs = statement.int64(5);
        row.audit.account = statement.text(6);
        row.audit.reason = statement.text(7);
        found[row.key].push_back(std::move(row));
    }
    if (stepped != SQLITE_DONE) {
        if (error)
            *error = failure(QStringLiteral("firme non leggibili"));
        found.clear();
    }
    return found;
}

std::optional<RecordedRun> RecordReader::run(qint64 id, bool withRaw, QString* error) const {
    if (!m_db) {
        if (error)
            *error = m_error;
        return std::nullopt;
    }
    // One read transaction: a console writing beside adds its rows after this snapshot, so the
    // summary's count and the rows read belong together.
    QString why;
    // BEGIN is deferred, so the snapshot is fixed at the first read below. Every later read,
    // including the count check, sees that same state.
    if (!m_db->exec("BEGIN", &why)) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    std::optional<RecordedRun> result;
    const auto found = query(QStringLiteral("WHERE id = ?"), {id}, &why);
    if (!found.isEmpty()) {
        // samples() and events() write to `why` only when they fail, so an empty `why` after both
        // means every read succeeded.
        RecordedRun run{found.first(), samples(id, withRaw, &why), events(id, &why)};
        if (m_version >= 4 && why.isEmpty()) {
            // This query has no preparation filter, so it collects the restore entries of the
            // whole file, not only those of this preparation.
            SqliteStatement restores = m_db->prepare(QStringLiteral(
                "SELECT preparation_id, t_ms, detail, author FROM events WHERE kind = ? ORDER BY "
                "id"));
            restores.bind(1, EventKind::Restore);
            int stepped = SQLITE_ERROR;
            while (restores.valid() && (stepped = restores.step()) == SQLITE_ROW)
                run.restores.push_back(EventRow{restores.int64(0), restores.int64(1),
                                                EventKind::Restore, restores.text(2), QString(),
                                                restores.text(3)});
            if (stepped != SQLITE_DONE)
                why = failure(QStringLiteral("eventi non leggibili"));
        }
        // Reached only after clean reads. For example, 998 samples read against 1000 recorded
        // refuses the whole run.
        if (why.isEmpty() && qint64(run.samples.size()) != run.preparation.sampleCount)
            why = QStringLiteral("registro danneggiato: letti %1 campioni su %2 registrati")
                      .arg(run.samples.size())
                      .arg(run.preparation.sampleCount);
        if (why.isEmpty())
            result = std::move(run);
    } else if (why.isEmpty()) {
        why = QStringLiteral("preparazione %1 assente").arg(id);
    }
    // COMMIT only ends the read transaction. It runs on every path after BEGIN, and its own
    // failure is ignored.
    m_db->exec("COMMIT", nullptr);
    if (!result && error)
        *error = why;
    return result;
}

std::optional<ChainCheck> RecordReader::verify(qint64 id, QString* error) const {
    if (!m_db) {
        if (error)
            *error = m_error;
        return std::nullopt;
    }
    QString why;
    auto check = ChainVerifier::Check(*m_db, m_version, id, &why);
    // The message comes from the connection's last error through failure(), not from `why`.
    if (!check && error)
        *error = failure(QStringLiteral("catena non leggibile"));
    return check;
}

std::optional<std::vector<ChainVerifier::Finding>> RecordReader::verifyFile(QString* error) const {
    if (!m_db) {
        if (error)
            *error = m_error;
        return std::nullopt;
    }
    QString why;
    auto findings = ChainVerifier::CheckFile(*m_db, m_version, &why);
    if (!findings && error)
        *error = failure(QStringLiteral("catena non leggibile"));
    return findings;
}

std::optional<std::vector<ChainAnchors::Mismatch>>
RecordReader::checkAnchors(const std::vector<ChainAnchors::Anchor>& anchors, QString* error) const {
    // An open file older than version 4 gets a message of its own, while an unopened one gets the
    // opening error.
    if (!m_db || m_version < 4) {
        if (error)
            *error = m_db ? QStringLiteral("registro di una versione senza catena unica: le "
                                           "ancore non si possono confrontare")
                          : m_error;
        return std::nullopt;
    }
    QString why;
    auto mismatches = ChainAnchors::Check(*m_db, anchors, &why);
    if (!mismatches && error)
        *error = failure(QStringLiteral("catena non leggibile"));
    return mismatches;
}

std::optional<std::pair<qint64, QByteArray>> RecordReader::chainHead() const {
    if (!m_db || m_version < 4)
        return std::nullopt;
    // Only the first row of chain_head is read. No row, or a statement that fails to prepare,
    // gives nullopt.
    SqliteStatement head = m_db->prepare(QStringLiteral("SELECT gseq, hash FROM chain_head"));
    if (!head.valid() || head.step() != SQLITE_ROW)
        return std::nullopt;
    const auto* data = static_cast<const char*>(sqlite3_column_blob(head.handle(), 1));
    return std::pair{head.int64(0), QByteArray(data, sqlite3_column_bytes(head.handle(), 1))};
}
