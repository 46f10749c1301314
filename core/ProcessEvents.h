#pragma once

#include <QMetaType>
#include <QString>
#include <optional>
#include <variant>

// What happens to the process, as plain values, for the console's listeners: the preparation
// record, the lab network (status page and MQTT) and the notifier. The device state, the link and
// the liveness monitor say what happened (their `happened` signal); the session stamps each event
// with the time and hands it to the process fold (PreparationTracker), which updates the one
// ProcessState, decides where runs and episodes start and end, names the run each event belongs
// to, and hands event and state to every listener in one order (ProcessEventBus). A new kind of
// event is one struct here, added to ProcessEventData, emitted where it happens, folded in
// PreparationTracker::apply when it changes what the device is or does, and read by the
// listeners that care.

// Who sent a command: the operator's click, a later step of a sequence the operator started, the
// companion program, or the console itself (its greeting, discovery, phase 1b, the watchdog).
enum class CommandOrigin { Console, Operator, TimedStep, Companion };

QString CommandOriginName(CommandOrigin origin); // "console", "operator", "timed-step", "companion"

// One decoded status message, as the device state holds it right after the message.
struct StatusSample {
    bool running = false;
    bool paused = false;
    int phase = 0;
    float temperature = 0;
    float setPoint = 0;
    qint32 timeLeft = 0; // seconds
    bool heater = false;
    bool stirrer = false;
    qint32 alarmCode = 0;
    bool temperatureRead = true; // false for a "nan" reading, shown as 0
    QString raw;                 // the message as received
};

// The phase parameters as the device last reported them ("@"); what has not been heard is unknown.
struct PhaseParameters {
    std::optional<double> setPoint1;
    std::optional<qint32> duration1; // seconds
    std::optional<double> setPoint2;
    std::optional<qint32> duration2;

    // The duration of phase 1 or 2, when known.
    std::optional<qint32> duration(int phase) const;
    bool operator==(const PhaseParameters&) const = default;
};

// What the console knows of the device it works with, as the events below tell it.
struct DeviceContext {
    QString registryName; // the registry name the console works with (DeviceName)
    QString reportedName; // the name the device last reported ("$")
    QString address;      // where its datagrams come from
    QString firmware;     // empty: not reported
    PhaseParameters phases;

    // The name to show: the registry's, else the device's own.
    QString name() const { return registryName.isEmpty() ? reportedName : registryName; }
};

namespace Events {

struct StatusDecoded {
    StatusSample sample;
};
struct CommandSent {
    QString text;
    CommandOrigin origin = CommandOrigin::Console;
};
// One alarm bit of the status message set or cleared (see AlarmBits for the ones with a meaning).
struct AlarmChanged {
    qint32 bit = 0;
    bool raised = false;
    float temperature = 0; // the temperature of the status message that changed it
};
struct EmergencyShown {};
struct EmergencyAcknowledged {};
struct LinkLost {};
struct LinkBack {};
struct PhaseChanged {
    int from = 0;
    int to = 0;
};
// The preparation name the console holds changed: typed by the operator, cleared by a stop, or
// the device's "PR" reply. Empty: none.
struct PreparationNamed {
    QString name;
};
// The device named itself ("$") from an address.
struct DeviceNamed {
    QString name;
    QString address;
};
// The registry name the console works with changed (the registry read at start, the watchdog
// naming a silent device).
struct DeviceChosen {
    QString registryName;
};
// The first datagram from a new address: commands go there from now on.
struct DeviceAddressChanged {
    QString address;
};
struct FirmwareReported {
    QString version;
};
struct PhaseParametersReported {
    PhaseParameters phases;
};

// Said by the process fold: a preparation begins (or goes on after the console was restarted
// while the device ran: then `resumed`). What the console knows of the device is in the state.
struct PreparationStarted {
    std::optional<qint64> id; // the record's id; none without a record
    QString name;
    bool resumed = false;
};
// How a preparation ended (core/Outcome.h), said by the process fold; the event's time is when it
// ended on the device, which may be before the event that made it known (a run that ended while
// the link was lost).
struct PreparationEnded {
    std::optional<qint64> id;
    QString name;
    QString outcome;
    qint64 startedMs = 0;
    qint64 samples = 0;
    std::optional<float> highestTemperature; // none: no temperature read
    int alarmsRaised = 0;
};
// The console's start-up is done: the registry read, discovery and the watchdog started.
struct ConsoleStarted {};
// The console is closing: ports about to close, listeners finish what they have.
struct ConsoleClosing {};

} // namespace Events

using ProcessEventData =
    std::variant<Events::StatusDecoded, Events::CommandSent, Events::AlarmChanged,
                 Events::EmergencyShown, Events::EmergencyAcknowledged, Events::LinkLost,
                 Events::LinkBack, Events::PhaseChanged, Events::PreparationNamed,
                 Events::DeviceNamed, Events::DeviceChosen, Events::DeviceAddressChanged,
                 Events::FirmwareReported, Events::PhaseParametersReported,
                 Events::PreparationStarted, Events::PreparationEnded, Events::ConsoleStarted,
                 Events::ConsoleClosing>;

// One thing that happened, with when (ms since the epoch, the console's clock).
struct ProcessEvent {
    qint64 timeMs = 0;
    ProcessEventData data;
    // The run it belongs to (ProcessRun::serial), set by the fold; 0: none (the day's journal). The
    // RUN and the phase change that start a run are in it; so are the clears of its alarms and the
    // acknowledgement of its emergency stop, even when they come after its end.
    qint64 run = 0;

    template <typename T>
    const T* as() const {
        return std::get_if<T>(&data);
    }
};

struct ProcessState;

// A listener of the session's events: called on the UI thread, in the order things happened, with
// the process state after the event (ProcessState.h). It reads what the device is and does from
// the state and keeps no copy of it; it does no more than a cheap append per event.
class IProcessListener {
public:
    virtual ~IProcessListener() = default;
    virtual void onProcessEvent(const ProcessEvent& event, const ProcessState& state) = 0;
};

Q_DECLARE_METATYPE(StatusSample)
Q_DECLARE_METATYPE(CommandOrigin)
Q_DECLARE_METATYPE(ProcessEventData)
