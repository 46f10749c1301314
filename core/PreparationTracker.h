#pragma once

#include "core/ProcessEvents.h"
#include "core/ProcessState.h"

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>

// The process fold: every event the session stamps comes here once, updates the one
// ProcessState, and is handed on with the state after it; where a run (a preparation) starts and
// ends, and where each episode (an alarm, the emergency stop, a link loss) opens and closes, is
// decided here and nowhere else. One physical run is one preparation:
// - it starts when a name is given (by the operator, or by the device's "PR" reply), so the phase
//   parameters set before the run are in it, or, while a name is held and none is open, at the
//   "RUN" sent, the phase change out of 0 or the running status that begins the device's run
//   (a second run under the same name): the event that starts it is its first;
// - the device's echo of the name it was just sent (letters outside ASCII as "?", or cut where the
//   device stops keeping them) is the same preparation, and so is the cleared name of a stop;
// - it ends completed when the device reaches phase 3 or stops by itself; stopped when "STOP" is
//   sent; emergency_stopped at the device's emergency stop (its acknowledgement, whenever it
//   comes, belongs to the run); renamed when another name is given; console_closed when the
//   console closes;
// - a link lost while it runs keeps it open (the loss and the return are in its journal); when the
//   device is heard again it ends as the device tells: completed at the time the phases left at
//   the loss ran out (phase 3), emergency_stopped (the stop shown), still running (it goes on), or
//   device_lost at its last sample when it stopped early without saying why; device_lost too if
//   the console closes first or another name is given;
// - a preparation left open by a console that died goes on when the same device is heard running
//   within the resume window of its last sample; otherwise it ends interrupted at its last sample.
// Events that open a run reach the listeners before the event that caused them, events that close
// one after it, so the message that starts a run is the run's first sample and the "STOP" that
// ends it is in its journal. An event published while another is folded waits its turn, so every
// listener hears every event with the state after it, in one order. UI thread only.
class PreparationTracker final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreparationTracker)

public:
    using Deliver = std::function<void(const ProcessEvent&, const ProcessState&)>;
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
    // The alarm bits of the last status message the record holds: those the first status message
    // still shows are episodes that began before this console started, not new ones.
    void setRecordedAlarms(qint32 code) { m_recordedAlarms = code; }

    // Folds the event into the state and hands it on, with the start and end of a run where it
    // makes one.
    void handle(const ProcessEvent& event);

    const ProcessState& state() const { return m_state; }
    bool preparationOpen() const { return m_state.run.has_value(); }
    const DeviceContext& device() const { return m_state.device; }

    // Whether `echo` is `name` as the device gives it back: each run of letters outside ASCII
    // turned into one or more "?", and possibly cut after at least kShortestCut characters.
    static bool IsDeviceEcho(const QString& name, const QString& echo);
    static constexpr int kShortestCut = 8;

private:
    void fold(const ProcessEvent& event);
    void before(const ProcessEvent& event);
    void apply(ProcessEvent& event);
    void after(const ProcessEvent& event);
    void afterStatus(const StatusSample& sample, qint64 timeMs);
    void endAfterLoss(const StatusSample& sample, qint64 timeMs);
    bool mayStart() const;
    void resolveUnfinished(const StatusSample& sample, qint64 timeMs);
    void start(const QString& name, qint64 timeMs);
    void resume(const Unfinished& unfinished, qint64 timeMs);
    void end(const QString& outcome, qint64 timeMs);
    void interruptUnfinished();
    bool sameDevice(const Unfinished& unfinished) const;

    const Deliver m_deliver;
    const qint64 m_resumeWindowMs;
    IdSource m_ids;

    ProcessState m_state;
    std::deque<ProcessEvent> m_waiting; // published while another event was folded
    bool m_folding = false;
    qint64 m_nextSerial = 1;

    std::optional<Unfinished> m_unfinished;
    QTimer m_unfinishedDeadline;
    std::optional<qint32> m_recordedAlarms; // until the first status message
    QString m_lastName;       // the preparation name the console holds, in the operator's form
    bool m_awaitIdle = false; // a run just ended: no new run until the device is idle
    // The link was lost while the open run ran and the device has not been heard since: the last
    // status message before the loss.
    std::optional<StatusSample> m_sampleAtLoss;
    qint64 m_sampleAtLossMs = 0;
};
