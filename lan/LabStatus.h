#pragma once

#include "core/ProcessEvents.h"
#include "core/ProcessState.h"
#include "lan/LabEvent.h"
#include "lan/LabHistory.h"
#include "lan/LabSnapshot.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>

class LinkHealth;

// The console's state for the lab network, a listener of the session's process events on the UI
// thread. It keeps no copy of what the device is or does: a snapshot is read from the process
// state (the fold's, which outlives this listener's registration) at most every publish interval
// after a change (and once a second anyway, as the ages move on) and handed to the publishers,
// which may live on other threads. Alarms, the emergency stop, the link, phases and the
// preparations as the fold opens and closes them are passed on as events. UI thread only.
class LabStatus final : public QObject, public IProcessListener {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LabStatus)

public:
    using Snapshot = std::shared_ptr<const LabSnapshot>;
    using Millis = std::chrono::milliseconds;

    explicit LabStatus(const LinkHealth& health, QObject* parent = nullptr);

    // Applies from now: a snapshot at most this long after a change (default 250 ms), and the
    // heartbeat that moves the ages and adds a history point (default 1 s).
    void setIntervals(Millis publish, Millis heartbeat);

    // Starts or stops the timers that take snapshots.
    void start();
    void stop();

    Snapshot snapshot() const;
    // The address of this console's status page, carried in every snapshot; empty: no page.
    void setPageUrl(const QString& url) { m_pageUrl = url; }
    const LabHistory& history() const { return m_history; }

    void onProcessEvent(const ProcessEvent& event, const ProcessState& state) override;

Q_SIGNALS:
    // A new snapshot, on the UI thread; receivers on other threads copy the pointer.
    void snapshotReady(const LabStatus::Snapshot& snapshot);
    void eventHappened(const LabEvent& event);

private:
    void changed();
    void publish();
    void heartbeat();
    void event(const QString& kind, qint64 timeMs, QJsonObject details = {});

    const LinkHealth& m_health;
    const ProcessState* m_process = nullptr; // the fold's state, from the first event on
    QString m_pageUrl;
    LabHistory m_history;
    QTimer m_publish;
    QTimer m_heartbeat;
};

Q_DECLARE_METATYPE(LabStatus::Snapshot)
