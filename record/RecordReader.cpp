#include "record/RecordReader.h"

#include "record/RecordSchema.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

namespace {

std::atomic<int> g_readers{0};

const char* const kColumns =
    "SELECT id, kind, name, device_name, device_address, firmware, started_ms, "
    "COALESCE(ended_ms, last_ms), utc_offset_s, set_point1, duration1_s, set_point2, duration2_s, "
    "COALESCE(outcome, ''), highest, alarms, sample_count, COALESCE(last_ms, started_ms) "
    "FROM preparations ";

PreparationSummary ReadSummary(const QSqlQuery& query) {
    PreparationSummary p;
    p.id = query.value(0).toLongLong();
    p.kind = query.value(1).toString();
    p.name = query.value(2).toString();
    p.deviceName = query.value(3).toString();
    p.deviceAddress = query.value(4).toString();
    p.firmware = query.value(5).toString();
    p.startMs = query.value(6).toLongLong();
    if (!query.value(7).isNull())
        p.endMs = query.value(7).toLongLong();
    p.utcOffset = query.value(8).toInt();
    p.setPoint1 = query.value(9).toDouble();
    p.duration1 = query.value(10).toInt();
    p.setPoint2 = query.value(11).toDouble();
    p.duration2 = query.value(12).toInt();
    p.outcome = query.value(13).toString();
    if (!query.value(14).isNull())
        p.highest = query.value(14).toDouble();
    p.alarms = query.value(15).toInt();
    p.sampleCount = query.value(16).toLongLong();
    p.lastSampleMs = query.value(17).toLongLong();
    return p;
}

qint64 DayStartMs(QDate day) {
    return QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch(); // local day
}

} // namespace

RecordReader::RecordReader(const QString& path)
    : m_connection(QStringLiteral("calidra-reader-%1").arg(++g_readers)) {
    if (!QFileInfo::exists(path)) { // reading never makes a record
        m_error = QStringLiteral("registro assente: ") + path;
        return;
    }
    QString writeError;
    m_open = RecordSchema::Open(m_connection, path, false, &writeError);
    if (!m_open)
        m_open = RecordSchema::Open(m_connection, path, true, &m_error);
    if (m_open) {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (RecordSchema::Version(db) != RecordSchema::kVersion) {
            m_error = writeError.isEmpty() ? QStringLiteral("versione del registro non leggibile")
                                           : writeError;
            m_open = false;
            db = QSqlDatabase();
            RecordSchema::Close(m_connection);
        }
    }
}

RecordReader::~RecordReader() {
    if (m_open)
        RecordSchema::Close(m_connection);
}

QList<PreparationSummary> RecordReader::query(const QString& where,
                                              const QVariantList& values) const {
    QList<PreparationSummary> result;
    if (!m_open)
        return result;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    query.prepare(QLatin1String(kColumns) + where);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        return result;
    while (query.next())
        result.append(ReadSummary(query));
    return result;
}

QList<PreparationSummary> RecordReader::list(const QString& nameFilter, QDate from,
                                             QDate to) const {
    QString where = QStringLiteral("WHERE 1 = 1");
    QVariantList values;
    if (!nameFilter.isEmpty()) {
        where += QStringLiteral(" AND instr(lower(name), lower(?)) > 0");
        values << nameFilter;
    }
    if (from.isValid()) {
        where += QStringLiteral(" AND started_ms >= ?");
        values << DayStartMs(from);
    }
    if (to.isValid()) {
        where += QStringLiteral(" AND started_ms < ?");
        values << DayStartMs(to.addDays(1));
    }
    return query(where + QStringLiteral(" ORDER BY started_ms DESC, id DESC"), values);
}

std::optional<PreparationSummary> RecordReader::preparation(qint64 id) const {
    const auto found = query(QStringLiteral("WHERE id = ?"), {id});
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

std::optional<PreparationSummary> RecordReader::find(const QString& nameOrId, QDate from) const {
    QString where = QStringLiteral("WHERE name = ?");
    QVariantList values{nameOrId};
    if (from.isValid()) {
        where += QStringLiteral(" AND started_ms >= ?");
        values << DayStartMs(from);
    }
    const auto named =
        query(where + QStringLiteral(" ORDER BY started_ms DESC, id DESC LIMIT 1"), values);
    if (!named.isEmpty())
        return named.first();
    bool digits = false;
    const qint64 id = nameOrId.toLongLong(&digits);
    return digits ? preparation(id) : std::nullopt;
}

std::vector<SampleRow> RecordReader::samples(qint64 id, bool withRaw) const {
    std::vector<SampleRow> rows;
    if (!m_open)
        return rows;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT t_ms, running, paused, phase, temperature, set_point, "
                                 "time_left_s, heater, stirrer, alarm_code") +
                  (withRaw ? QStringLiteral(", raw") : QString()) +
                  QStringLiteral(" FROM samples WHERE preparation_id = ? ORDER BY t_ms, rowid"));
    query.addBindValue(id);
    if (!query.exec())
        return rows;
    while (query.next()) {
        SampleRow row;
        row.key = id;
        row.timeMs = query.value(0).toLongLong();
        row.running = query.value(1).toInt() != 0;
        row.paused = query.value(2).toInt() != 0;
        row.phase = query.value(3).toInt();
        if (!query.value(4).isNull())
            row.temperature = query.value(4).toDouble();
        row.setPoint = query.value(5).toDouble();
        row.timeLeft = query.value(6).toInt();
        row.heater = query.value(7).toInt() != 0;
        row.stirrer = query.value(8).toInt() != 0;
        row.alarmCode = query.value(9).toInt();
        if (withRaw)
            row.raw = query.value(10).toString();
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<EventRow> RecordReader::events(qint64 id) const {
    std::vector<EventRow> rows;
    if (!m_open)
        return rows;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT t_ms, kind, detail, origin FROM events WHERE "
                                 "preparation_id = ? ORDER BY t_ms, id"));
    query.addBindValue(id);
    if (!query.exec())
        return rows;
    while (query.next())
        rows.push_back(EventRow{id, query.value(0).toLongLong(), query.value(1).toString(),
                                query.value(2).toString(), query.value(3).toString()});
    return rows;
}
