#pragma once

#include "app/OperatorCommands.h"
#include "core/CommandLine.h"
#include "core/ConsoleConfig.h"
#include "core/DeviceController.h"
#include "core/DeviceLink.h"
#include "core/LivenessMonitor.h"
#include "core/NullDeviceView.h"
#include "core/OperatorLog.h"
#include "core/PreparationTracker.h"
#include "core/ProcessEventBus.h"
#include "core/TdmMain.h"
#include "core/TrafficLog.h"
#include "diagnostics/DebugChannel.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

class Discovery;
class FirmwareServer;
class LabNetwork;
class Notifier;
class IConnectionView;
class ILogSink;
class ITrafficMemo;
class Recorder;
class Watchdog;

// Everything the console is apart from its window: the configuration, the registry, the device
// state and its decoder (with the operator's phase 1b plan), the operator and traffic logs, the
// link to the device and the companion, liveness, discovery, the watchdog, the debug stream, the
// firmware server and the operator's commands. Created before the window and destroyed after it,
// so the window may hold references into it; members are declared in the order they depend on
// each other, so destruction needs no hand-written sequence. `main` drives the start-up steps.
//
// What happens to the process (ProcessEvents.h) reaches its listeners by one road: the device
// state, the link and the liveness monitor say it, the session stamps the time, the process fold
// (PreparationTracker) updates the one ProcessState and adds where runs and episodes start and
// end, and the bus hands each event with the state after it to every listener in one order.
// Listeners: the preparation record (Recorder), the lab network (LabStatus) and the notifier
// (Notifier), each created here when configured; addListener() takes more.
//
// Failures that no handler can take (a command that could not leave, from a click or a timed
// step) all go one road: failureReported(), which the window shows through a queued connection.
// Messages for a maintainer go to the logging categories (core/LogCategories.h). UI thread only.
class ConsoleSession final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConsoleSession)

public:
    using CompanionLine = std::function<void(const QString&)>;

    // Opens the device, companion and debug ports: a console that cannot have them does not start
    // at all (throws Failure naming the port and the cause).
    ConsoleSession(const ConsoleConfig& config, QStringList arguments, QObject* parent = nullptr);
    ~ConsoleSession() override;

    // The window shows what happens from now on, and asks the operator through its prompts.
    void attachView(IDeviceView& device, ILogSink& log, ITrafficMemo& traffic,
                    IConnectionView& connection, CompanionLine companionLine,
                    OperatorCommands::Prompts prompts);

    // Start-up and shutdown steps that are not about widgets, in the order `main` runs them.
    void create();                // initial state and the install path record
    void show();                  // the device is greeted, the firmware server decided
    CommandLineOptions startUp(); // command line, registry, discovery and watchdog
    void close();                 // ports closed, loops stopped

    // The one road for a failure no handler can take; the window shows it.
    void reportFailure(const QString& message);

    // Hears every process event from now on, after the listeners added before it. The listener
    // must outlive the session or be removed first.
    void addListener(IProcessListener* listener) { m_bus.add(listener); }
    void removeListener(IProcessListener* listener) { m_bus.remove(listener); }
    const PreparationTracker& preparations() const { return m_tracker; }
    // What the device is and does, as the listeners hear it.
    const ProcessState& process() const { return m_tracker.state(); }

    // The settings editor closed: confirmed, the edited settings are kept and written back to
    // the device one settingsSpacing apart.
    void settingsEditorClosed(bool confirmed, const TSettings& edited);

    // The operator's phase 1b plan, as the phase panel last set it.
    void setPhase1bPlan(const Phase1bPlan& plan) { m_state.SetPhase1b(plan); }

    // The firmware update: the server made to listen (throws Failure naming the port and the cause
    // when it cannot: then nothing is sent), "OTA" sent, and the image's size and SHA-256 logged.
    void StartOta();
    // The server listens; throws Failure when it cannot. Nothing changes when it already listens.
    void StartFirmwareServer();
    FirmwareServer& firmwareServer() { return *m_firmware; }

    void Logga(const QString& line) { m_log.Logga(line); }
    void SetMSGUscita(const QString& text, CommandOrigin origin = CommandOrigin::Console) {
        m_link.Send(text, origin);
    }

    const ConsoleConfig& config() const { return m_config; }
    OperatorLog& log() { return m_log; }
    TrafficLog& trafficLog() { return m_traffic; }
    DeviceLink& link() { return m_link; }
    DeviceController& state() { return m_state; }
    LivenessMonitor& liveness() { return m_liveness; }
    TdmMain& registry() { return m_registry; }
    OperatorCommands& commands() { return m_commands; }
    LabNetwork* labNetwork() const { return m_lan.get(); }
    Recorder* recorder() const { return m_recorder.get(); }
    Notifier* notifier() const { return m_notifier.get(); }

    // Whether `entered` opens the maintenance area: compared in constant time with the hash in
    // calidra.ini; with none set, nothing does.
    bool maintenancePasswordMatches(const QString& entered) const;

    // The firmware image served to the device: "firmware.bin" beside the executable.
    QString NomeBIN() const;
    bool firmwareServerWanted() const { return m_firmwareServerWanted; }
    bool discoveryStarted() const { return m_discovery != nullptr; }
    bool watchdogStarted() const { return m_watchdog != nullptr; }
    Watchdog* watchdog() const { return m_watchdog.get(); }

Q_SIGNALS:
    void failureReported(const QString& message);

private:
    // Where the link's, the state's and the registry's events land.
    void publish(const ProcessEventData& data);
    void deliver(const ProcessEvent& event, const ProcessState& state);
    void onDeviceHeard();
    void onDeviceMessage(const QString& text);
    void onCompanionLine(const QString& line);
    void onDeviceNamed(const QString& name, const QString& ip);
    QString firmwareImagePath() const; // any thread: the server's threads ask for it

    void updateFirmwareClients();
    // The registry's address for the device's name: with the status messages' address, where the
    // device is (settings replies, the debug stream, the firmware image).
    bool isNamedDeviceAddress(const QString& ip) const;
    void startRecord();
    void startLabNetwork();
    void startNotifier();

    const ConsoleConfig m_config;
    const QStringList m_arguments;
    NullDeviceView m_noView; // the device state's screen until the window attaches
    CompanionLine m_companionLine;

    OperatorLog m_log;
    ProcessEventBus m_bus;
    PreparationTracker m_tracker;
    TdmMain m_registry;
    TrafficLog m_traffic;
    DeviceLink m_link;
    DeviceController m_state;
    LivenessMonitor m_liveness;
    DebugChannel m_debug;
    std::unique_ptr<Discovery> m_discovery;
    std::unique_ptr<Watchdog> m_watchdog;
    std::unique_ptr<FirmwareServer> m_firmware;
    OperatorCommands m_commands;
    std::unique_ptr<Recorder> m_recorder; // the preparation record; none for a replay
    std::unique_ptr<LabNetwork> m_lan;    // status page and MQTT; none unless configured
    std::unique_ptr<Notifier> m_notifier; // webhook and e-mail; none unless configured

    QString m_allowedStatusIP; // the status messages' address the firmware server last learned
    // A device naming itself changes who may download the image; the list is handed to the
    // server once per turn of the event loop, however many names a burst brings.
    QTimer m_firmwareClientsDue;
    QString m_firmwareStartFailure; // why the server could not listen at show time
    bool m_firmwareServerWanted = false;
};
