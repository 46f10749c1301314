#pragma once

#include "core/ProcessEvents.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

// Where a preparation starts and ends, decided once for every listener: the record, the lab
// network and the notifier all hear the same PreparationStarted and PreparationEnded, in order
// with the events that caused them. One physical run is one preparation:
// - it starts when a name is given (by the operator, or by the device's "PR" reply), so the phase
//   parameters set before the run are in it, or when a run begins while a name is set and none is
//   open (a second run under the same name);
// - the device's echo of the name it was just sent (letters outside ASCII as "?", or cut where the
//   device stops keeping them) is the same preparation, and so is the cleared name of a stop;
// - it ends completed when the device reaches phase 3 or stops by itself; stopped when "STOP" is
//   sent, or when the operator acknowledges the device's emergency stop; renamed when another name
//   is given; console_closed when the console closes;
// - a link lost while it runs keeps it open (the loss and the return are in its journal): it ends
//   device_lost only if the console closes first, the device comes back idle, or under another
//   name;
// - a preparation left open by a console that died goes on when the same device is heard running
//   within the resume window of its last sample; otherwise it ends interrupted at its last sample.
// Events that open a preparation reach the listeners before the event that caused them, events
// that close one after it, so the message that starts a run is the run's first sample and the
// "STOP" that ends it is in its journal. UI thread only.
class PreparationTracker final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreparationTracker)

public:
    using Deliver = std::function<void(const ProcessEvent&)>;
    using IdSource = std::function<std::optional<qint64>()>;

    // A preparation a console left open when it stopped without closing it.
    struct Unfinished {
        qint64 id = 0;
        QString name;
        QString deviceName;
        QString deviceAddress;
        qint64 startedMs = 0;
        qint64 lastSampleMs = 0;
    };

    PreparationTracker(Deliver deliver, qint64 resumeWindowMs, QObject* parent = nullptr);

    // Where preparation ids come from (the record); without one they carry none.
    void setIdSource(IdSource ids) { m_ids = std::move(ids); }
    // What the last console left open; `nowMs` is the time the console started.
    void setUnfinished(const Unfinished& unfinished, qint64 nowMs);

    // Passes the event on, with the start and end of a preparation where it makes one.
    void handle(const ProcessEvent& event);

    bool preparationOpen() const { return m_open.has_value(); }
    const DeviceContext& device() const { return m_device; }

    // Whether `echo` is `name` as the device gives it back: each run of letters outside ASCII
    // turned into one or more "?", and possibly cut after at least kShortestCut characters.
    static bool IsDeviceEcho(const QString& name, const QString& echo);
    static constexpr int kShortestCut = 8;

private:
    struct Open {
        std::optional<qint64> recordId;
        QString name;
        qint64 startedMs = 0;
        bool sawRun = false;
        bool emergency = false; // the emergency stop was shown while it was open
        bool lost = false;      // the link was lost while it ran, and the device not heard since
        qint64 samples = 0;
        std::optional<float> highest;
        int alarms = 0;
    };

    void onStatus(const StatusSample& sample, qint64 timeMs);
    void resolveUnfinished(const StatusSample* sample, qint64 timeMs);
    void start(const QString& name, qint64 timeMs);
    void resume(const Unfinished& unfinished, qint64 timeMs);
    void end(const QString& outcome, qint64 timeMs, bool beforeCause);
    void interruptUnfinished();
    bool sameDevice(const Unfinished& unfinished) const;

    const Deliver m_deliver;
    const qint64 m_resumeWindowMs;
    IdSource m_ids;

    std::vector<ProcessEvent> m_before; // to deliver before the event being handled
    std::vector<ProcessEvent> m_after;  // and after it

    DeviceContext m_device;
    std::optional<Open> m_open;
    std::optional<Unfinished> m_unfinished;
    QTimer m_unfinishedDeadline;
    QString m_lastName; // the preparation name the console holds, in the operator's form
    bool m_running = false;
    bool m_emergencyPending = false;
    bool m_awaitIdle = false; // a run just ended: no new preparation until the device is idle
};
