#pragma once

#include "core/ProcessEvents.h"
#include "lan/LabEvent.h"
#include "lan/LabHistory.h"
#include "lan/LabSnapshot.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

class LinkHealth;

// The console's state for the lab network, fed by the session's events on the UI thread. Each
// status message costs a copy of a few fields; snapshots are taken at most every publish interval
// after a change (and once a second anyway, as the ages move on) and handed to the publishers,
// which may live on other threads. Events of the preparation record are passed on as they come.
// UI thread only.
class LabStatus final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LabStatus)

public:
    using Snapshot = std::shared_ptr<const LabSnapshot>;
    using Millis = std::chrono::milliseconds;

    // `registryName` gives the registry name of the device when a snapshot is taken.
    LabStatus(const LinkHealth& health, std::function<QString()> registryName,
              QObject* parent = nullptr);

    // Applies from now: a snapshot at most this long after a change (default 250 ms), and the
    // heartbeat that moves the ages and adds a history point (default 1 s).
    void setIntervals(Millis publish, Millis heartbeat);

    // Starts or stops the timers that take snapshots.
    void start();
    void stop();

    Snapshot snapshot() const;
    const LabHistory& history() const { return m_history; }

    // The session's events.
    void onStatus(const StatusSample& sample);
    void onCommandSent();
    void onAlarmChanged(qint32 bit, bool raised);
    void onEmergencyShown();
    void onEmergencyAcknowledged();
    void onLinkLost();
    void onLinkBack();
    void onPhaseChanged(int from, int to);
    void onPreparationNamed(const QString& name);
    void onDeviceNamed(const QString& name, const QString& ip);

Q_SIGNALS:
    // A new snapshot, on the UI thread; receivers on other threads copy the pointer.
    void snapshotReady(const LabStatus::Snapshot& snapshot);
    void eventHappened(const LabEvent& event);

private:
    void changed();
    void publish();
    void heartbeat();
    void event(const QString& kind, QJsonObject details = {});

    const LinkHealth& m_health;
    std::function<QString()> m_registryName;
    LabSnapshot m_state; // the fields kept up to date as events come; ages filled per snapshot
    qint32 m_phaseLongest = 0; // the longest time left seen in this phase
    LabHistory m_history;
    QTimer m_publish;
    QTimer m_heartbeat;
};

Q_DECLARE_METATYPE(LabStatus::Snapshot)
