#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

// One event of the preparation record as the lab network publishes it: an alarm raised or
// cleared, the emergency stop shown or acknowledged, a phase change, a preparation started or
// ended, the link lost or back.
struct LabEvent {
    QString kind;        // "alarm_raised", "phase_changed", …
    qint64 atMs = 0;     // since the epoch
    QJsonObject details; // what else says what happened (the alarm's name, the phases, …)

    QByteArray toJson() const;
};

Q_DECLARE_METATYPE(LabEvent)
