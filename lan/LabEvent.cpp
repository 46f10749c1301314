/*
 * Serialises one event as compact JSON: its details plus its kind and time.
 */
#include "lan/LabEvent.h"

#include <QDateTime>
#include <QJsonDocument>

QByteArray LabEvent::toJson() const {
    QJsonObject json = details;
    // Inserted after copying details, so these keys win.
    json.insert(QStringLiteral("event"), kind);
    json.insert(QStringLiteral("time_ms"), atMs);
    json.insert(QStringLiteral("time"),
                QDateTime::fromMSecsSinceEpoch(atMs).toUTC().toString(Qt::ISODateWithMs));
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}
