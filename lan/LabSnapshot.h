#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>

// The console's state as the lab network shows it, taken on the UI thread a few times a second
// and then only read, by any thread (the page's server, the MQTT publisher).
struct LabSnapshot {
    qint64 takenAtMs = 0; // since the epoch
    QString deviceName;   // the registry name the console works with
    QString reportedName; // the name the device last reported
    QString deviceAddress;
    QString preparation;
    QString firmware; // the version the device last reported; empty: not reported
    // The preparation open from its start to its end, or the one an emergency stop not yet
    // acknowledged ended; empty: none.
    QString openPreparation;
    QString pageUrl;         // this console's status page; empty: no page
    QString lastPreparation; // the preparation that ended last; empty: none since the start
    QString lastOutcome;     // how it ended (core/Outcome.h)

    bool statusSeen = false; // a status message has been decoded since the start
    bool running = false;
    bool paused = false;
    int phase = 0;
    bool temperatureRead = true;
    double temperature = 0;
    double setPoint = 0;
    qint32 timeLeft = 0; // seconds
    // 0 to 1: the part of the phase's duration gone; none when the duration is not known.
    std::optional<double> phaseProgress;
    bool heater = false;
    bool stirrer = false;
    qint32 alarmCode = 0;
    bool emergencyPending = false; // shown and not yet acknowledged

    bool linkUp = false;
    qint64 lastMessageAgeMs = -1; // -1: nothing heard yet
    double messagesPerSecond = 0;
    quint64 messagesReceived = 0;
    quint64 messagesDropped = 0;   // by the console, which could not keep up
    quint64 strangerDatagrams = 0; // dropped: not from the device's address
    quint64 commandsSent = 0;
    quint64 statusMessages = 0;      // decoded (repeats of the last one are not decoded)
    qint64 mqttMessagesDropped = -1; // -1: no MQTT

    // "stopped", "running", "paused" or "finished".
    QString runState() const;
    // The console's accent colour of the phase, "#rrggbb".
    QString phaseColor() const;

    // Every field, units in the names; `withAges` false leaves out what changes by itself with
    // time (the age of the last message, the rate), for a state published on change.
    QJsonObject toJson(bool withAges = true) const;
    // The Prometheus text exposition format 0.0.4; `calidra_info` names the reactor, its
    // firmware and the open preparation, for alerts and dashboards.
    QByteArray toMetrics() const;
};
