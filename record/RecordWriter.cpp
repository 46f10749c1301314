#include "record/RecordWriter.h"

#include "core/LogCategories.h"
#include "record/RecordSchema.h"
#include "record/SampleInserter.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>
#include <algorithm>
#include <chrono>

namespace {

QVariant Optional(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Double));
}

QVariant Optional(const std::optional<qint32>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Int));
}

// A null QString would be bound as SQL NULL; the text columns hold "" instead.
QString Text(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}

struct Summary {
    std::optional<double> highest;
    qint64 samples = 0;
    qint64 lastMs = 0;
    int alarms = 0;
};

} // namespace

RecordWriter::RecordWriter(QString path, Limits limits, StatusChanged statusChanged)
    : m_path(std::move(path))
    , m_limits(limits)
    , m_statusChanged(std::move(statusChanged))
    , m_connection(QStringLiteral("calidra-record-%1").arg(reinterpret_cast<quintptr>(this))) {
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(QStringLiteral("RecordWriter"));
    m_thread->start();
}

RecordWriter::~RecordWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread->wait();
}

void RecordWriter::submit(RecordBatch&& batch) {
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
    m_idle.wait(lock, [this] { return (m_incoming.empty() && !m_busy) || m_stop; });
}

std::optional<RecordWriter::Startup> RecordWriter::startup(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_mutex);
    m_idle.wait_for(lock, wait, [this] { return m_startupRead; });
    return m_startup;
}

void RecordWriter::readStartup() {
    std::optional<Startup> startup;
    QString error;
    if (ensureOpen(&error)) {
        QSqlQuery query(QSqlDatabase::database(m_connection, false));
        if (query.exec(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM preparations")) &&
            query.next()) {
            startup.emplace();
            startup->lastId = query.value(0).toLongLong();
        }
        if (startup && query.exec(QStringLiteral(
                           "SELECT id, name, device_name, device_address, started_ms, "
                           "MAX(started_ms, COALESCE(last_ms, 0)) FROM preparations WHERE kind = "
                           "'named' AND outcome IS NULL ORDER BY id"))) {
            while (query.next())
                startup->unfinished.push_back(
                    UnfinishedRow{query.value(0).toLongLong(), query.value(1).toString(),
                                  query.value(2).toString(), query.value(3).toString(),
                                  query.value(4).toLongLong(), query.value(5).toLongLong()});
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_startup = std::move(startup);
        m_startupRead = true;
    }
    m_idle.notify_all();
}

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
            if (m_backlog.empty())
                m_wake.wait(lock, [this] { return m_stop || !m_incoming.empty(); });
            else
                m_wake.wait_for(lock, retry, [this] { return m_stop || !m_incoming.empty(); });
            m_backlog.append(std::move(m_incoming));
            stopping = m_stop;
            m_busy = !m_backlog.empty();
        }
        bound(m_backlog);
        if (!m_backlog.empty()) {
            QString error;
            const bool written = ensureOpen(&error) && write(m_backlog, &error);
            if (written) {
                m_backlog = RecordBatch();
                if (m_failing) {
                    m_failing = false;
                    const qint64 dropped = m_dropped.load() - m_droppedReported;
                    m_droppedReported = m_dropped.load();
                    if (m_statusChanged)
                        m_statusChanged(true, QString(), dropped);
                }
            } else {
                // A connection that failed is opened afresh next time (the file may have gone).
                if (m_open)
                    RecordSchema::Close(m_connection);
                m_open = false;
            }
            if (!written && !m_failing) {
                m_failing = true;
                if (m_statusChanged)
                    m_statusChanged(false, error, 0);
            }
        }
        {
            std::lock_guard lock(m_mutex);
            m_busy = false;
        }
        m_idle.notify_all();
        if (stopping)
            break;
    }
    if (m_open)
        RecordSchema::Close(m_connection);
    m_open = false;
}

bool RecordWriter::ensureOpen(QString* error) {
    if (m_open)
        return true;
    m_open = RecordSchema::Open(m_connection, m_path, false, error);
    return m_open;
}

bool RecordWriter::write(RecordBatch& batch, QString* error) {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    auto fail = [&](const QSqlError& sqlError) {
        if (error)
            *error = sqlError.text();
        db.rollback();
        return false;
    };
    if (!db.transaction())
        return fail(db.lastError());

    std::map<qint64, qint64> ids = m_ids; // kept only once the transaction is committed
    std::map<qint64, Summary> summaries;
    // A positive key is the preparation's id already; a negative one was given an id here.
    auto idOf = [&ids](qint64 key) -> std::optional<qint64> {
        if (const auto id = ids.find(key); id != ids.end())
            return id->second;
        return key > 0 ? std::optional<qint64>(key) : std::nullopt;
    };

    QSqlQuery query(db);
    for (const PreparationOp& op : batch.preparations) {
        if (op.type == PreparationOp::Type::Open) {
            if (op.kind == PreparationKind::Day) {
                query.prepare(QStringLiteral("SELECT id FROM preparations WHERE kind = 'day' AND "
                                             "device_name = ? AND day = ?"));
                query.addBindValue(Text(op.context.deviceName));
                query.addBindValue(op.day);
                if (!query.exec())
                    return fail(query.lastError());
                if (query.next()) {
                    ids[op.key] = query.value(0).toLongLong();
                    continue;
                }
            }
            const std::optional<qint64> wanted =
                op.key > 0 ? std::optional<qint64>(op.key) : op.newId;
            bool explicitId = wanted.has_value();
            if (explicitId) {
                // Another program writing the same record may have taken the id meanwhile.
                query.prepare(QStringLiteral("SELECT 1 FROM preparations WHERE id = ?"));
                query.addBindValue(*wanted);
                if (!query.exec())
                    return fail(query.lastError());
                if (query.next()) {
                    qCWarning(lcRecord) << "preparation id" << *wanted
                                        << "already taken; the record gives it another";
                    explicitId = false;
                }
            }
            query.prepare(QStringLiteral(
                "INSERT INTO preparations(id, name, kind, day, device_name, device_address, "
                "firmware, started_ms, utc_offset_s, set_point1, duration1_s, set_point2, "
                "duration2_s) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
            query.addBindValue(explicitId ? QVariant(*wanted)
                                          : QVariant(QMetaType(QMetaType::LongLong)));
            query.addBindValue(Text(op.name));
            query.addBindValue(op.kind);
            query.addBindValue(op.day.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                                : QVariant(op.day));
            query.addBindValue(Text(op.context.deviceName));
            query.addBindValue(Text(op.context.deviceAddress));
            query.addBindValue(Text(op.context.firmware));
            query.addBindValue(op.timeMs);
            query.addBindValue(op.utcOffset);
            query.addBindValue(Optional(op.context.setPoint1));
            query.addBindValue(Optional(op.context.duration1));
            query.addBindValue(Optional(op.context.setPoint2));
            query.addBindValue(Optional(op.context.duration2));
            if (!query.exec())
                return fail(query.lastError());
            if (!explicitId || op.key < 0)
                ids[op.key] = explicitId ? *wanted : query.lastInsertId().toLongLong();
            continue;
        }
        const std::optional<qint64> id = idOf(op.key);
        if (!id)
            continue;
        if (op.type == PreparationOp::Type::Update) {
            query.prepare(QStringLiteral(
                "UPDATE preparations SET device_name = CASE WHEN ? = '' THEN device_name ELSE ? "
                "END, device_address = CASE WHEN ? = '' THEN device_address ELSE ? END, "
                "firmware = CASE WHEN ? = '' THEN firmware ELSE ? END WHERE id = ?"));
            for (const QString& value :
                 {op.context.deviceName, op.context.deviceAddress, op.context.firmware}) {
                query.addBindValue(Text(value));
                query.addBindValue(Text(value));
            }
            query.addBindValue(*id);
        } else {
            query.prepare(
                // What is not known at the end keeps what was known at the start.
                QStringLiteral("UPDATE preparations SET ended_ms = ?, outcome = ?, set_point1 = "
                               "COALESCE(?, set_point1), duration1_s = COALESCE(?, duration1_s), "
                               "set_point2 = COALESCE(?, set_point2), duration2_s = COALESCE(?, "
                               "duration2_s) WHERE id = ? AND outcome IS NULL"));
            query.addBindValue(op.timeMs);
            query.addBindValue(Text(op.outcome));
            query.addBindValue(Optional(op.context.setPoint1));
            query.addBindValue(Optional(op.context.duration1));
            query.addBindValue(Optional(op.context.setPoint2));
            query.addBindValue(Optional(op.context.duration2));
            query.addBindValue(*id);
        }
        if (!query.exec())
            return fail(query.lastError());
    }

    SampleInserter sample(db);
    for (const SampleRow& row : batch.samples) {
        const std::optional<qint64> id = idOf(row.key);
        if (!id)
            continue;
        if (!sample.add(*id, row))
            break;
        Summary& summary = summaries[*id];
        if (row.temperature && (!summary.highest || *row.temperature > *summary.highest))
            summary.highest = row.temperature;
        ++summary.samples;
        summary.lastMs = std::max(summary.lastMs, row.timeMs);
    }
    if (!sample.finish() || !sample.error().isEmpty()) {
        if (error)
            *error = sample.error();
        db.rollback();
        return false;
    }

    QSqlQuery event(db);
    event.prepare(QStringLiteral("INSERT INTO events(preparation_id, t_ms, kind, detail, origin) "
                                 "VALUES (?, ?, ?, ?, ?)"));
    for (const EventRow& row : batch.events) {
        const std::optional<qint64> id = idOf(row.key);
        if (!id)
            continue;
        event.bindValue(0, *id);
        event.bindValue(1, row.timeMs);
        event.bindValue(2, Text(row.kind));
        event.bindValue(3, Text(row.detail));
        event.bindValue(4, Text(row.origin));
        if (!event.exec())
            return fail(event.lastError());
        Summary& summary = summaries[*id];
        if (row.kind == EventKind::AlarmRaised)
            ++summary.alarms;
        summary.lastMs = std::max(summary.lastMs, row.timeMs);
    }

    QSqlQuery update(db);
    update.prepare(QStringLiteral(
        "UPDATE preparations SET highest = CASE WHEN ? IS NULL THEN highest WHEN highest IS NULL "
        "OR ? > highest THEN ? ELSE highest END, sample_count = sample_count + ?, "
        "alarms = alarms + ?, last_ms = MAX(COALESCE(last_ms, 0), ?) WHERE id = ?"));
    for (const auto& [id, summary] : summaries) {
        const QVariant highest = Optional(summary.highest);
        update.bindValue(0, highest);
        update.bindValue(1, highest);
        update.bindValue(2, highest);
        update.bindValue(3, summary.samples);
        update.bindValue(4, summary.alarms);
        update.bindValue(5, summary.lastMs);
        update.bindValue(6, id);
        if (!update.exec())
            return fail(update.lastError());
    }

    if (!db.commit())
        return fail(db.lastError());
    m_ids = std::move(ids);
    ++m_transactions;
    return true;
}
