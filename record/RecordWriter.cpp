/*
 * Owns a background thread that turns submitted RecordBatch values into SQLite transactions on the
 * record file. submit appends to a mutex-guarded incoming batch. On the thread, run moves that
 * batch into a backlog only the thread touches, bounds it, and hands it to write. write inserts
 * preparations, samples and events, hashes them through ChainWriter and commits them all at once.
 * A failed pass keeps the backlog, drops the connection and retries after Limits::retryMs.
 * readStartup runs first on the thread and publishes what startup returns; drain and startup both
 * wait on m_idle, which run and readStartup signal.
 */
#include "record/RecordWriter.h"

#include "core/LogCategories.h"
#include "record/ChainWriter.h"
#include "record/RecordSchema.h"
#include "record/SampleInserter.h"
#include "record/SqliteConnection.h"

#include <QThread>
#include <algorithm>
#include <chrono>
#include <sqlite3.h>

namespace {

// Per-preparation totals gathered over one transaction and added to that preparation's row just
// before the commit; highest stays empty when no sample in the batch had a temperature.
struct Summary {
    std::optional<double> highest;
    qint64 samples = 0;
    qint64 lastMs = 0;
    int alarms = 0;
};

// Widens an optional 32-bit duration for the 64-bit binder; an empty value stays empty.
std::optional<qint64> Wide(const std::optional<qint32>& value) {
    return value ? std::optional<qint64>(*value) : std::nullopt;
}

} // namespace

RecordWriter::RecordWriter(QString path, Limits limits, Report report, Hooks hooks,
                           Anchored anchored)
    : m_path(std::move(path))
    , m_limits(limits)
    , m_report(std::move(report))
    , m_hooks(std::move(hooks))
    , m_anchored(std::move(anchored)) {
    // The thread starts inside the constructor, so every member that run reads has to be
    // initialised above this line; run begins with readStartup.
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(QStringLiteral("RecordWriter"));
    m_thread->start();
}

RecordWriter::~RecordWriter() {
    {
        std::lock_guard lock(m_mutex);
        // Setting m_stop under the lock lets the thread's wait predicate see it. run then makes
        // one last pass over whatever was submitted and ends, and wait joins the thread before the
        // members are destroyed.
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread->wait();
}

// A steady clock, not wall time: its values only serve in differences such as the head-anchor
// interval and the failure reports, and tests replace it through Hooks::clockMs.
qint64 RecordWriter::nowMs() const {
    if (m_hooks.clockMs)
        return m_hooks.clockMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RecordWriter::submit(RecordBatch&& batch) {
    // Empty batches never wake the thread. The incoming batch is bounded under the same lock, so
    // it cannot outgrow the limits however long the writer stays stuck.
    if (batch.empty())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_incoming.append(std::move(batch));
        bound(m_incoming);
    }
    m_wake.notify_one();
}

void RecordWriter::drain() {
    std::unique_lock lock(m_mutex);
    // Returns once the thread has taken everything and finished its pass, whether that pass
    // committed or failed, or once stopping began. A failed backlog waiting for its retry does not
    // keep this blocked.
    m_idle.wait(lock, [this] { return (m_incoming.empty() && !m_busy) || m_stop; });
}

std::optional<RecordWriter::Startup> RecordWriter::startup(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_mutex);
    // Gives nothing when the wait ran out before readStartup finished, or when that read could not
    // open the record.
    m_idle.wait_for(lock, wait, [this] { return m_startupRead; });
    return m_startup;
}

// Runs once, on the writer thread before its first write. Startup stays empty when the file cannot
// be opened or the highest id cannot be read; m_startupRead is set either way, so startup() stops
// waiting.
void RecordWriter::readStartup() {
    std::optional<Startup> startup;
    QString error;
    if (ensureOpen(&error)) {
        // COALESCE makes an empty table read as 0, so the console's first new id becomes 1.
        if (const auto lastId =
                m_db->scalar(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM preparations"))) {
            startup.emplace();
            startup->lastId = *lastId;
            // Only named preparations without an outcome count as unfinished. Their last activity
            // is the later of start and last_ms, and ORDER BY id puts the oldest first.
            SqliteStatement open = m_db->prepare(QStringLiteral(
                "SELECT id, name, device_name, device_address, started_ms, "
                "MAX(started_ms, COALESCE(last_ms, 0)) FROM preparations WHERE kind = 'named' AND "
                "outcome IS NULL ORDER BY id"));
            while (open.step() == SQLITE_ROW)
                startup->unfinished.push_back(UnfinishedRow{open.int64(0), open.text(1),
                                                            open.text(2), open.text(3),
                                                            open.int64(4), open.int64(5)});
            // The row heard last (a preparation or a day), and its newest message.
            SqliteStatement last = m_db->prepare(QStringLiteral(
                "SELECT alarm_code FROM samples WHERE preparation_id = (SELECT id FROM "
                "preparations ORDER BY MAX(started_ms, COALESCE(last_ms, 0)) DESC, id DESC "
                "LIMIT 1) ORDER BY t_ms DESC LIMIT 1"));
            // A preparation with no samples leaves lastAlarmCode empty.
            if (last.step() == SQLITE_ROW)
                startup->lastAlarmCode = qint32(last.int64(0));
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_startup = std::move(startup);
        m_startupRead = true;
    }
    // m_idle is shared with drain; notify_all wakes every waiter, and each rechecks its own
    // predicate.
    m_idle.notify_all();
}

// Drops from the front, so the oldest rows go first. With Limits::samples at 100000 and 100005
// queued samples, five are popped and counted; events are cut the same way in a single erase.
// Called on both threads, so the counter is atomic.
void RecordWriter::bound(RecordBatch& batch) {
    qint64 dropped = 0;
    while (batch.samples.size() > m_limits.samples) {
        batch.samples.pop_front();
        ++dropped;
    }
    if (batch.events.size() > m_limits.events) {
        const auto excess = static_cast<std::ptrdiff_t>(batch.events.size() - m_limits.events);
        batch.events.erase(batch.events.begin(), batch.events.begin() + excess);
        dropped += excess;
    }
    m_dropped += dropped;
}

void RecordWriter::run() {
    const auto retry = std::chrono::milliseconds(m_limits.retryMs);
    readStartup();
    for (;;) {
        bool stopping = false;
        {
            std::unique_lock lock(m_mutex);
            // With nothing pending, the thread sleeps until work or stop. With a failed backlog,
            // it wakes after retryMs at the latest to try again, and sooner if more work arrives.
            if (m_backlog.empty())
                m_wake.wait(lock, [this] { return m_stop || !m_incoming.empty(); });
            else
                m_wake.wait_for(lock, retry, [this] { return m_stop || !m_incoming.empty(); });
            // New work goes behind the backlog, so rows keep their submitted order. m_busy is set
            // in the same locked step, so drain never sees an empty queue while work is in flight.
            m_backlog.append(std::move(m_incoming));
            // Stop is read together with the last take, so everything submitted before the
            // destructor set it is in this final pass.
            stopping = m_stop;
            m_busy = !m_backlog.empty();
        }
        // Bounding again matters after failures, because each retry adds new work to a backlog
        // that was never written.
        bound(m_backlog);
        if (!m_backlog.empty()) {
            // A non-empty fault text fails the pass before the disk is touched.
            QString error = m_hooks.fault ? m_hooks.fault() : QString();
            const bool written = error.isEmpty() && ensureOpen(&error) && write(m_backlog, &error);
            std::optional<QString> line;
            if (written) {
                // The whole backlog went in one transaction: nothing waits any more.
                m_backlog = RecordBatch();
                line = m_writability.written(m_dropped.load());
            } else {
                ++m_failures;
                // A connection that failed is opened afresh next time (the file may have gone).
                m_db.reset();
                // WritabilityReport decides whether any line is produced; only a present line
                // reaches m_report.
                line = m_writability.failed(error, nowMs(), m_dropped.load());
            }
            if (line && m_report)
                m_report(*line);
        }
        {
            std::lock_guard lock(m_mutex);
            m_busy = false;
        }
        m_idle.notify_all();
        // The pass after stop is the last one, whether it committed or not.
        if (stopping)
            break;
    }
    m_db.reset();
}

bool RecordWriter::ensureOpen(QString* error) {
    // Opens lazily. After a failure m_db was reset, so the next pass reopens the file from its
    // path.
    if (!m_db)
        m_db = RecordSchema::OpenForWriting(m_path, error);
    return m_db != nullptr;
}

// Writes the whole batch in one transaction. Preparation ops come first so that samples and events
// can resolve their keys, then samples, events, per-preparation totals and the chain's closing
// step, then COMMIT. Any failure rolls back and leaves m_ids untouched.
bool RecordWriter::write(RecordBatch& batch, QString* error) {
    SqliteConnection& db = *m_db;
    // An empty reason takes the connection's own error text. The rollback undoes every row of this
    // batch, so run can retry the same backlog.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why.isEmpty() ? db.errorText() : why;
        db.exec("ROLLBACK", nullptr);
        return false;
    };
    // IMMEDIATE takes the write lock at the start, so a competing writer is met here rather than
    // partway through the batch.
    if (!db.exec("BEGIN IMMEDIATE", error))
        return false;

    std::map<qint64, qint64> ids = m_ids; // kept only once the transaction is committed
    std::map<qint64, Summary> summaries;
    std::vector<qint64> ended; // preparations this transaction closed
    // A positive key is the preparation's id already; a negative one was given an id here.
    auto idOf = [&ids](qint64 key) -> std::optional<qint64> {
        if (const auto id = ids.find(key); id != ids.end())
            return id->second;
        // A negative key with no mapping yields nothing, and every op or row carrying it is
        // skipped below.
        return key > 0 ? std::optional<qint64>(key) : std::nullopt;
    };

    SqliteStatement findDay = db.prepare(QStringLiteral(
        "SELECT id FROM preparations WHERE kind = 'day' AND device_name = ? AND day = ?"));
    SqliteStatement taken = db.prepare(QStringLiteral("SELECT 1 FROM preparations WHERE id = ?"));
    SqliteStatement open = db.prepare(QStringLiteral(
        "INSERT INTO preparations(id, name, kind, day, device_name, device_address, firmware, "
        "started_ms, utc_offset_s, set_point1, duration1_s, set_point2, duration2_s) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // An empty text leaves what is known; an unknown parameter leaves what was known at the start.
    SqliteStatement update = db.prepare(QStringLiteral(
        "UPDATE preparations SET device_name = CASE WHEN ?1 = '' THEN device_name ELSE ?1 END, "
        "device_address = CASE WHEN ?2 = '' THEN device_address ELSE ?2 END, "
        "firmware = CASE WHEN ?3 = '' THEN firmware ELSE ?3 END WHERE id = ?4"));
    SqliteStatement close = db.prepare(QStringLiteral(
        "UPDATE preparations SET ended_ms = ?, outcome = ?, set_point1 = COALESCE(?, set_point1), "
        "duration1_s = COALESCE(?, duration1_s), set_point2 = COALESCE(?, set_point2), "
        "duration2_s = COALESCE(?, duration2_s) WHERE id = ? AND outcome IS NULL"));
    // A statement that failed to prepare fails the whole batch before any row is touched.
    if (!findDay.valid() || !taken.valid() || !open.valid() || !update.valid() || !close.valid())
        return fail(QString());
    // Each row is hashed into its preparation's link as it is bound, and a preparation whose own
    // fields change gets a link that carries them.
    ChainWriter chain(db);
    if (!chain.begin(error))
        return fail(error ? *error : QString());

    for (const PreparationOp& op : batch.preparations) {
        const PreparationContext& c = op.context;
        if (op.type == PreparationOp::Type::Open) {
            // Day rows are unique per device and day. If one exists, even from an earlier console,
            // the key maps to it, and no row or chain link is added.
            if (op.kind == PreparationKind::Day) {
                findDay.reset();
                findDay.bind(1, c.deviceName);
                findDay.bind(2, op.day);
                const int found = findDay.step();
                if (found == SQLITE_ROW) {
                    ids[op.key] = findDay.int64(0);
                    continue;
                }
                if (found != SQLITE_DONE)
                    return fail(QString());
            }
            // A positive key is its own id. A negative key uses the id reserved in newId, if there
            // is one; otherwise the database chooses.
            const std::optional<qint64> wanted =
                op.key > 0 ? std::optional<qint64>(op.key) : op.newId;
            bool explicitId = wanted.has_value();
            if (explicitId) {
                // Another program writing the same record may have taken the id meanwhile.
                taken.reset();
                taken.bind(1, *wanted);
                const int found = taken.step();
                if (found != SQLITE_ROW && found != SQLITE_DONE)
                    return fail(QString());
                if (found == SQLITE_ROW) {
                    qCWarning(lcRecord) << "preparation id" << *wanted
                                        << "already taken; the record gives it another";
                    explicitId = false;
                }
            }
            open.reset();
            // A NULL id lets the database choose, and that id is read back with
            // sqlite3_last_insert_rowid.
            if (explicitId)
                open.bind(1, *wanted);
            else
                open.bindNull(1);
            open.bind(2, op.name);
            open.bind(3, op.kind);
            if (op.day.isEmpty())
                open.bindNull(4);
            else
                open.bind(4, op.day);
            open.bind(5, c.deviceName);
            open.bind(6, c.deviceAddress);
            open.bind(7, c.firmware);
            open.bind(8, op.timeMs);
            open.bind(9, qint64(op.utcOffset));
            open.bind(10, c.setPoint1);
            open.bind(11, Wide(c.duration1));
            open.bind(12, c.setPoint2);
            open.bind(13, Wide(c.duration2));
            if (open.step() != SQLITE_DONE)
                return fail(QString());
            const qint64 id = explicitId ? *wanted : sqlite3_last_insert_rowid(db.handle());
            // A positive key used as its own id needs no mapping, because idOf returns it
            // unchanged. For example, key -3 with a free newId of 42 maps -3 to 42; if 42 was
            // taken, -3 maps to the row id SQLite chose.
            if (!explicitId || op.key < 0)
                ids[op.key] = id;
            if (!chain.fields(id, op.timeMs))
                return fail(QString());
            continue;
        }
        // Updates and closes for a key that was never opened or mapped are skipped without an
        // error.
        const std::optional<qint64> id = idOf(op.key);
        if (!id)
            continue;
        SqliteStatement& statement = op.type == PreparationOp::Type::Update ? update : close;
        statement.reset();
        if (op.type == PreparationOp::Type::Update) {
            statement.bind(1, c.deviceName);
            statement.bind(2, c.deviceAddress);
            statement.bind(3, c.firmware);
            statement.bind(4, *id);
        } else {
            statement.bind(1, op.timeMs);
            statement.bind(2, op.outcome);
            statement.bind(3, c.setPoint1);
            statement.bind(4, Wide(c.duration1));
            statement.bind(5, c.setPoint2);
            statement.bind(6, Wide(c.duration2));
            statement.bind(7, *id);
        }
        if (statement.step() != SQLITE_DONE)
            return fail(QString());
        // The close only matches a row without an outcome, so a second close changes nothing and
        // gets neither a chain link nor an ended anchor.
        if (sqlite3_changes(db.handle()) > 0) {
            if (!chain.fields(*id, op.timeMs))
                return fail(QString());
            if (op.type == PreparationOp::Type::Close)
                ended.push_back(*id);
        }
    }

    SampleInserter sample(db.handle());
    for (const SampleRow& row : batch.samples) {
        const std::optional<qint64> id = idOf(row.key);
        if (!id)
            continue;
        // The same UTF-8 bytes are hashed into the chain and then handed to the inserter, so the
        // stored text matches its link.
        QByteArray raw = row.raw.toUtf8();
        if (!chain.sample(*id, row, raw))
            return fail(QString());
        // A false from add stops the loop; finish and error then decide whether the transaction
        // fails.
        if (!sample.add(*id, row, std::move(raw)))
            break;
        Summary& summary = summaries[*id];
        // Samples without a temperature never set or lower the highest.
        if (row.temperature && (!summary.highest || *row.temperature > *summary.highest))
            summary.highest = row.temperature;
        ++summary.samples;
        summary.lastMs = std::max(summary.lastMs, row.timeMs);
    }
    if (!sample.finish() || !sample.error().isEmpty())
        return fail(sample.error());

    SqliteStatement event = db.prepare(
        QStringLiteral("INSERT INTO events(preparation_id, t_ms, kind, detail, origin, author) "
                       "VALUES (?, ?, ?, ?, ?, ?)"));
    if (!event.valid())
        return fail(QString());
    for (const EventRow& row : batch.events) {
        const std::optional<qint64> id = idOf(row.key);
        if (!id)
            continue;
        // These UTF-8 copies outlive both the step and the chain call, which use the same bytes.
        const QByteArray kind = row.kind.toUtf8();
        const QByteArray detail = row.detail.toUtf8();
        const QByteArray origin = row.origin.toUtf8();
        const QByteArray author = row.author.toUtf8();
        event.reset();
        event.bind(1, *id);
        event.bind(2, row.timeMs);
        event.bindText(3, kind);
        event.bindText(4, detail);
        event.bindText(5, origin);
        event.bindText(6, author);
        if (event.step() != SQLITE_DONE ||
            !chain.event(*id, row.timeMs, kind, detail, origin, author))
            return fail(QString());
        Summary& summary = summaries[*id];
        // Only raised alarms are counted; a clear only advances lastMs.
        if (row.kind == EventKind::AlarmRaised)
            ++summary.alarms;
        summary.lastMs = std::max(summary.lastMs, row.timeMs);
    }

    // Merges the batch totals into the stored ones. A stored highest of 37.5 and a batch value of
    // 38.1 give 38.1, while a NULL batch value keeps 37.5; counts are added, and last_ms only
    // moves forward.
    SqliteStatement totals = db.prepare(QStringLiteral(
        "UPDATE preparations SET highest = CASE WHEN ?1 IS NULL THEN highest WHEN highest IS NULL "
        "OR ?1 > highest THEN ?1 ELSE highest END, sample_count = sample_count + ?2, "
        "alarms = alarms + ?3, last_ms = MAX(COALESCE(last_ms, 0), ?4) WHERE id = ?5"));
    if (!totals.valid())
        return fail(QString());
    for (const auto& [id, summary] : summaries) {
        totals.reset();
        totals.bind(1, summary.highest);
        totals.bind(2, summary.samples);
        totals.bind(3, qint64(summary.alarms));
        totals.bind(4, summary.lastMs);
        totals.bind(5, id);
        if (totals.step() != SQLITE_DONE)
            return fail(QString());
    }

    if (!chain.finish(error))
        return fail(error ? *error : QString());
    for (SqliteStatement* statement : {&findDay, &taken, &open, &update, &close, &event, &totals})
        statement->reset(); // no statement left in progress at the commit
    if (!db.exec("COMMIT", error))
        return fail(error ? *error : QString());
    // Only now do the new mappings become the writer's, so a rolled-back batch retried later opens
    // its rows again from scratch.
    m_ids = std::move(ids);
    ++m_transactions;
    if (m_anchored) {
        // Each preparation closed in this transaction is anchored with the link ChainWriter added
        // for it.
        for (const qint64 id : ended)
            if (const auto link = chain.added().find(id); link != chain.added().end())
                m_anchored(Anchor{id, link->second.sequence, link->second.hash, true});
        const qint64 now = nowMs();
        // The head is anchored at the first commit that adds links, then only once anchorMs has
        // passed. With anchorMs at 300000 and a head anchor at 1000, a commit at 250000 sends none
        // and one at 301000 does.
        if (chain.headSequence() > 0 && !chain.added().empty() &&
            (!m_lastHeadAnchorMs || now - *m_lastHeadAnchorMs >= m_limits.anchorMs)) {
            m_lastHeadAnchorMs = now;
            // The head is the last link added: of the highest preparation id this time.
            m_anchored(Anchor{chain.added().rbegin()->first, chain.headSequence(), chain.headHash(),
                              false});
        }
    }
    return true;
}
