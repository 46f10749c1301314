#include "app/ConsoleSession.h"

#include "core/Discovery.h"
#include "core/Failure.h"
#include "core/InstallPathRecord.h"
#include "core/MaintenancePassword.h"
#include "core/SettingsCommands.h"
#include "core/Watchdog.h"
#include "firmware/FirmwareImageInfo.h"
#include "firmware/FirmwareServer.h"
#include "lan/LabNetwork.h"
#include "notify/Notifier.h"
#include "record/Recorder.h"

#include <QDir>
#include <utility>

ConsoleSession::ConsoleSession(const ConsoleConfig& config, QStringList arguments, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_arguments(std::move(arguments))
    , m_log(m_config.now, nullptr, this)
    , m_tracker(std::bind_front(&ConsoleSession::deliver, this), m_config.resumeWindow.count(),
                this)
    , m_registry(m_config, std::bind_front(&OperatorLog::Logga, &m_log), this)
    , m_traffic(m_config, std::bind_front(&DeviceController::NomePreparazione, &m_state), nullptr,
                this)
    , m_link(m_config, m_traffic,
             DeviceLink::Hooks{std::bind_front(&ConsoleSession::onDeviceHeard, this),
                               std::bind_front(&ConsoleSession::onDeviceMessage, this),
                               std::bind_front(&ConsoleSession::onCompanionLine, this),
                               std::bind_front(&ConsoleSession::isNamedDeviceAddress, this),
                               std::bind_front(&OperatorLog::Logga, &m_log),
                               std::bind_front(&ConsoleSession::reportFailure, this)},
             this)
    , m_state(m_noView, m_log, m_link, std::bind_front(&DeviceLink::LastIP, &m_link),
              std::bind_front(&ConsoleSession::onDeviceNamed, this), this)
    , m_liveness(m_link, this)
    , m_debug(m_config, std::bind_front(&DeviceLink::IsDeviceAddress, &m_link),
              std::bind_front(&OperatorLog::Logga, &m_log), this)
    , m_firmware(std::make_unique<FirmwareServer>(
          std::bind_front(&ConsoleSession::firmwareImagePath, this)))
    , m_commands(OperatorCommands::Services{m_link, m_state, m_config, m_log,
                                            std::bind_front(&ConsoleSession::reportFailure, this)},
                 this) {
    m_firmwareClientsDue.setSingleShot(true);
    m_firmwareClientsDue.setInterval(0);
    connect(&m_firmwareClientsDue, &QTimer::timeout, this, &ConsoleSession::updateFirmwareClients);
    // The server's threads reach the operator log only through queued signals.
    connect(m_firmware.get(), &FirmwareServer::logLine, &m_log, &OperatorLog::Logga,
            Qt::QueuedConnection);
    connect(&m_state, &DeviceController::phase1bDue, &m_commands, &OperatorCommands::EditPH1);
    // The process as it happens: one road to every listener.
    connect(&m_state, &DeviceController::happened, this, &ConsoleSession::publish);
    connect(&m_link, &DeviceLink::happened, this, &ConsoleSession::publish);
    connect(&m_liveness, &LivenessMonitor::happened, this, &ConsoleSession::publish);
    if (m_config.record && !m_config.replay)
        startRecord();
    startLabNetwork();
    startNotifier();
    if (!m_config.replay) { // a replay opens no port
        m_link.open();
        m_debug.open();
    }
}

ConsoleSession::~ConsoleSession() {
    m_firmware->stop(); // its threads end before anything they report to goes
    if (m_lan)
        m_bus.remove(&m_lan->status());
    if (m_notifier)
        m_bus.remove(m_notifier.get());
    if (m_recorder)
        m_bus.remove(m_recorder.get());
}

void ConsoleSession::publish(const ProcessEventData& data) {
    m_tracker.handle(ProcessEvent{m_config.now.msecsSinceEpoch(), data});
}

void ConsoleSession::deliver(const ProcessEvent& event, const ProcessState& state) {
    if (const auto* started = event.as<Events::PreparationStarted>();
        started && started->resumed && m_state.NomePreparazione().isEmpty()) {
        // A console restarted while the device ran goes on under the preparation's name: shown,
        // asked about at the stop, and its traffic in the preparation's log.
        m_state.StoreNomePreparazione(started->name);
    }
    m_bus.deliver(event, state);
}

void ConsoleSession::attachView(IDeviceView& device, ILogSink& log, ITrafficMemo& traffic,
                                IConnectionView& connection, CompanionLine companionLine,
                                OperatorCommands::Prompts prompts) {
    m_commands.setPrompts(std::move(prompts));
    m_state.setView(device);
    m_log.setSink(&log);
    m_traffic.setMemo(&traffic);
    m_liveness.setView(&connection);
    m_companionLine = std::move(companionLine);
}

void ConsoleSession::create() {
    m_state.SetPhaseN(0);
    m_state.SetTemperature(0);
    m_state.ClearTxtUDP();
    m_traffic.SetUDPLogFilePath(m_config.exeDirOrDefault());
    m_link.SetMSGUscita(QString());
    m_log.clearOldlog();
    m_liveness.SetCheckAlive(true);
    m_liveness.SetAlive(false);
    m_liveness.SetIncCheckAlive(0);
    InstallPathRecord(m_config.exeDirOrDefault(), m_config.configDirOrDefault()).Record();
}

void ConsoleSession::show() {
    m_firmwareServerWanted = !m_arguments.isEmpty();
    if (m_firmwareServerWanted) {
        try {
            StartFirmwareServer();
        } catch (const Failure& failure) {
            // The window still opens; the OTA confirmation will try again and say why. The line
            // is written after the start-up clear of the log, or the operator would never see it.
            m_firmwareStartFailure = failure.message();
        }
    }
    m_link.SetMSGUscita(QStringLiteral("P?"));
}

void ConsoleSession::StartFirmwareServer() {
    updateFirmwareClients();
    if (m_firmware->isListening())
        return;
    try {
        m_firmware->start(m_config.httpAddress, m_config.httpPort);
    } catch (const std::exception& e) {
        throw Failure(QString::fromUtf8(e.what()));
    }
}

void ConsoleSession::onDeviceHeard() {
    m_liveness.SetAlive(true);
}

void ConsoleSession::onDeviceMessage(const QString& text) {
    if (m_link.StatusIP() != m_allowedStatusIP)
        updateFirmwareClients();
    m_state.SettxtUDP(text);
}

void ConsoleSession::onCompanionLine(const QString& line) {
    if (m_companionLine)
        m_companionLine(line);
}

void ConsoleSession::onDeviceNamed(const QString& name, const QString& ip) {
    // A name from the address the status messages come from is the device the console works with.
    const bool current = !ip.isEmpty() && ip == m_link.StatusIP();
    if (!m_registry.AddDevice(name, ip, current))
        return; // refused: no registry entry, no record event, nothing on the page
    if (!m_firmwareClientsDue.isActive())
        m_firmwareClientsDue.start();
}

void ConsoleSession::settingsEditorClosed(bool confirmed, const TSettings& edited) {
    m_state.SettingsEditorClosed(confirmed, edited);
    if (confirmed)
        m_commands.WriteSettings(SettingsCommands(edited));
}

void ConsoleSession::reportFailure(const QString& message) {
    Q_EMIT failureReported(message);
}

QString ConsoleSession::firmwareImagePath() const {
    return NomeBIN();
}

bool ConsoleSession::isNamedDeviceAddress(const QString& ip) const {
    const QString name = m_state.DeviceName();
    return !name.isEmpty() && !ip.isEmpty() && m_registry.deviceMap().address(name).trimmed() == ip;
}

void ConsoleSession::updateFirmwareClients() {
    m_firmwareClientsDue.stop();
    // Only the device the console works with may download the image: the address its status
    // messages come from and the registry's address for its name. Not whoever sent a name last,
    // nor every address the registry holds: any host may announce a name.
    QStringList clients;
    m_allowedStatusIP = m_link.StatusIP();
    if (!m_allowedStatusIP.isEmpty())
        clients << m_allowedStatusIP;
    const QString name = m_state.DeviceName();
    if (const QString named = m_registry.deviceMap().address(name).trimmed();
        !name.isEmpty() && !named.isEmpty() && named != m_allowedStatusIP)
        clients << named;
    m_firmware->setAllowedClients(clients);
}

void ConsoleSession::StartOta() {
    StartFirmwareServer();
    m_link.SetMSGUscita(QStringLiteral("OTA"));
    m_log.Logga(QStringLiteral("Comando aggiornamento firmware inviato"));
    const FirmwareImageInfo image = FirmwareImageInfo::Read(NomeBIN());
    if (image.exists)
        m_log.Logga(QStringLiteral("Immagine firmware: %1 byte, SHA-256 %2")
                        .arg(image.size)
                        .arg(QString::fromLatin1(image.sha256Hex)));
    else
        m_log.Logga(QStringLiteral("Immagine firmware assente: ") + NomeBIN());
}

CommandLineOptions ConsoleSession::startUp() {
    if (!m_firmwareStartFailure.isEmpty())
        m_log.Logga(std::exchange(m_firmwareStartFailure, QString()));
    const CommandLineOptions options = CommandLineOptions::Parse(m_arguments);
    if (!options.logFolder.isEmpty() && !QDir(options.logFolder).exists())
        m_traffic.SetUDPLogFilePath(options.logFolder);
    if (options.logFileName)
        m_traffic.SetUDPLogFileName(*options.logFileName);

    // The first name is the device the console last worked with (the registry keeps that order),
    // not whichever name sorts first, which any host could have announced.
    if (m_registry.LoadDevices()) {
        m_state.SetDeviceName(m_registry.deviceMap().firstName());
    } else {
        m_discovery = std::make_unique<Discovery>(
            m_config, m_registry.deviceMap(), m_log,
            [this](const QString& command) { m_link.Broadcast(command); });
        m_discovery->start();
    }
    m_watchdog = std::make_unique<Watchdog>(m_config.watchdogInterval, m_registry.deviceMap(),
                                            m_liveness, m_log, [this](const QString& name) {
                                                m_state.SetDeviceName(name);
                                                updateFirmwareClients();
                                            });
    m_watchdog->start();
    updateFirmwareClients(); // the device's name is known now
    if (m_lan)
        m_lan->start(); // after the registry: its device name makes the MQTT topics
    publish(Events::ConsoleStarted{});
    return options;
}

void ConsoleSession::close() {
    publish(Events::ConsoleClosing{});
    if (m_lan) {
        m_link.health().setNote({});
        m_lan->stop(); // before the ports and the logs it reads and reports to
    }
    m_link.closeDevicePort();
    m_debug.close();
    m_liveness.SetCheckAlive(false);
    if (m_watchdog)
        m_watchdog->stop();
    if (m_discovery)
        m_discovery->stop();
    m_registry.FlushPendingWrite();
    m_traffic.flush();
    if (m_notifier)
        m_notifier->stop(); // last: the closing message leaves while the rest closes; bounded
}

void ConsoleSession::startLabNetwork() {
    // Read-only listeners of the session's events; created only when calidra.ini asks for them.
    if (m_config.webPort == 0 && m_config.mqttHost.isEmpty())
        return;
    m_lan = std::make_unique<LabNetwork>(m_config, m_link.health(),
                                         std::bind_front(&OperatorLog::Logga, &m_log));
    m_bus.add(&m_lan->status());
    // The link tile's tooltip tells the broker's state too.
    m_link.health().setNote([lan = m_lan.get()] { return lan->describe(); });
}

bool ConsoleSession::maintenancePasswordMatches(const QString& entered) const {
    return MaintenancePassword::Matches(entered, m_config.maintenancePasswordSalt,
                                        m_config.maintenancePasswordHash);
}

void ConsoleSession::startNotifier() {
    // A listener like the others; a replay tells nobody anything.
    if (!m_config.notify.enabled() || m_config.replay)
        return;
    m_notifier = std::make_unique<Notifier>(m_config.notify, LabNetwork::PageUrl(m_config),
                                            std::bind_front(&OperatorLog::Logga, &m_log),
                                            Notifier::Limits{});
    m_bus.add(m_notifier.get());
}

QString ConsoleSession::NomeBIN() const {
    return m_config.dataDirOrDefault() + QStringLiteral("firmware.bin");
}

void ConsoleSession::startRecord() {
    m_recorder = std::make_unique<Recorder>(m_config, std::bind_front(&OperatorLog::Logga, &m_log));
    m_tracker.setIdSource(std::bind_front(&Recorder::newPreparationId, m_recorder.get()));
    if (const auto unfinished = m_recorder->unfinished())
        m_tracker.setUnfinished(*unfinished, m_config.now.msecsSinceEpoch());
    if (const auto alarms = m_recorder->lastAlarmCode())
        m_tracker.setRecordedAlarms(*alarms);
    m_bus.add(m_recorder.get());
}
