/*
 * Keeps up to kCapacity points in a ring under a mutex. append grows the vector until it is full
 * and then overwrites the oldest slot. since() reads from that slot onward, so its results come
 * oldest first.
 */
#include "lan/LabHistory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

void LabHistory::append(const Point& point) {
    const std::lock_guard lock(m_lock);
    if (m_points.size() < kCapacity) {
        m_points.push_back(point);
        return;
    }
    // Once the ring is full, m_next marks the oldest point: after 1801 appends, slot 0 holds the
    // newest point and slot 1 the oldest.
    m_points[m_next] = point;
    m_next = (m_next + 1) % kCapacity;
}

std::vector<LabHistory::Point> LabHistory::since(int minutes, qint64 nowMs) const {
    // 5 minutes at now 1,000,000 gives from = 700,000; only points strictly after it are kept.
    const qint64 from = nowMs - qint64(std::clamp(minutes, 1, kMinutes)) * 60'000;
    std::vector<Point> points;
    const std::lock_guard lock(m_lock);
    points.reserve(m_points.size());
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        const Point& point = m_points[(m_next + i) % m_points.size()];
        if (point.atMs > from)
            points.push_back(point);
    }
    return points;
}

QByteArray LabHistory::toJson(int minutes, qint64 nowMs) const {
    QJsonArray samples;
    for (const Point& point : since(minutes, nowMs))
        samples.append(QJsonObject{{QStringLiteral("time_ms"), point.atMs},
                                   {QStringLiteral("temperature_celsius"),
                                    std::isnan(point.temperature) ? QJsonValue(QJsonValue::Null)
                                                                  : QJsonValue(point.temperature)},
                                   {QStringLiteral("set_point_celsius"), point.setPoint},
                                   {QStringLiteral("phase"), point.phase}});
    // Reports the clamped span: 90 becomes 30.
    const QJsonObject json{{QStringLiteral("minutes"), std::clamp(minutes, 1, kMinutes)},
                           {QStringLiteral("samples"), samples}};
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}
