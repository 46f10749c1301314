#include "app/ConsoleSession.h"

#include "core/Discovery.h"
#include "core/Failure.h"
#include "core/InstallPathRecord.h"
#include "core/SettingsCommands.h"
#include "core/Watchdog.h"
#include "firmware/FirmwareImageInfo.h"
#include "firmware/FirmwareServer.h"
#include "lan/LabNetwork.h"
#include "record/Recorder.h"

#include <QDir>
#include <algorithm>
#include <utility>

ConsoleSession::ConsoleSession(const ConsoleConfig& config, QStringList arguments, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_arguments(std::move(arguments))
    , m_log(m_config.now, nullptr, this)
    , m_registry(m_config, std::bind_front(&OperatorLog::Logga, &m_log), this)
    , m_traffic(m_config, std::bind_front(&DeviceController::NomePreparazione, &m_state), nullptr,
                this)
    , m_link(m_config, m_traffic,
             DeviceLink::Hooks{std::bind_front(&ConsoleSession::onDeviceHeard, this),
                               std::bind_front(&ConsoleSession::onDeviceMessage, this),
                               std::bind_front(&ConsoleSession::onCompanionLine, this),
                               std::bind_front(&ConsoleSession::isRegisteredDevice, this),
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
    , m_commands(*this, this) {
    m_firmwareClientsDue.setSingleShot(true);
    m_firmwareClientsDue.setInterval(0);
    connect(&m_firmwareClientsDue, &QTimer::timeout, this, &ConsoleSession::updateFirmwareClients);
    // The server's threads reach the operator log only through queued signals.
    connect(m_firmware.get(), &FirmwareServer::logLine, &m_log, &OperatorLog::Logga,
            Qt::QueuedConnection);
    connect(&m_state, &DeviceController::phase1bDue, &m_commands, &OperatorCommands::EditPH1);
    // The process as it happens, forwarded as the session's own signals.
    connect(&m_state, &DeviceController::statusDecoded, this, &ConsoleSession::statusDecoded);
    connect(&m_link, &DeviceLink::commandSent, this, &ConsoleSession::commandSent);
    connect(&m_state, &DeviceController::alarmChanged, this, &ConsoleSession::alarmChanged);
    connect(&m_state, &DeviceController::emergencyShown, this, &ConsoleSession::emergencyShown);
    connect(&m_state, &DeviceController::emergencyAcknowledged, this,
            &ConsoleSession::emergencyAcknowledged);
    connect(&m_liveness, &LivenessMonitor::linkLost, this, &ConsoleSession::linkLost);
    connect(&m_liveness, &LivenessMonitor::linkBack, this, &ConsoleSession::linkBack);
    connect(&m_state, &DeviceController::phaseChanged, this, &ConsoleSession::phaseChanged);
    connect(&m_state, &DeviceController::preparationNamed, this, &ConsoleSession::preparationNamed);
    startLabNetwork();
    if (m_config.record && !m_config.replay)
        startRecord();
    if (!m_config.replay) { // a replay opens no port
        m_link.open();
        m_debug.open();
    }
}

ConsoleSession::~ConsoleSession() {
    m_firmware->stop(); // its threads end before anything they report to goes
}

void ConsoleSession::attachView(IDeviceView& device, ILogSink& log, ITrafficMemo& traffic,
                                IConnectionView& connection, CompanionLine companionLine,
                                OperatorCommands::Prompts prompts) {
    m_commands.setPrompts(std::move(prompts));
    m_state.setView(device);
    m_view = &device;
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
    m_maxrecord = 300;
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
    if (m_link.LastIP() != m_allowedDevice)
        updateFirmwareClients();
    m_state.SettxtUDP(text);
}

void ConsoleSession::onCompanionLine(const QString& line) {
    if (m_companionLine)
        m_companionLine(line);
}

void ConsoleSession::onDeviceNamed(const QString& name, const QString& ip) {
    m_registry.AddDevice(name, ip);
    if (!m_firmwareClientsDue.isActive())
        m_firmwareClientsDue.start();
    Q_EMIT deviceNamed(name, ip);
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

bool ConsoleSession::isRegisteredDevice(const QString& ip) const {
    const auto& devices = m_registry.deviceMap().entries();
    return std::any_of(devices.cbegin(), devices.cend(),
                       [&ip](const QString& address) { return address.trimmed() == ip; });
}

void ConsoleSession::updateFirmwareClients() {
    m_firmwareClientsDue.stop();
    // Only the device may download the image: the one heard last and those in the registry.
    QStringList clients = m_registry.deviceMap().entries().values();
    m_allowedDevice = m_link.LastIP();
    if (!m_allowedDevice.isEmpty())
        clients << m_allowedDevice;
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
    if (options.maxrecord)
        m_maxrecord = *options.maxrecord;
    if (!options.logFolder.isEmpty() && !QDir(options.logFolder).exists())
        m_traffic.SetUDPLogFilePath(options.logFolder);
    if (options.logFileName)
        m_traffic.SetUDPLogFileName(*options.logFileName);

    if (m_registry.LoadDevices()) {
        m_state.SetDeviceName(m_registry.deviceMap().firstName());
    } else {
        m_discovery = std::make_unique<Discovery>(
            m_config, m_registry.deviceMap(), m_log,
            [this](const QString& command) { m_link.Broadcast(command); });
        m_discovery->start();
    }
    m_watchdog = std::make_unique<Watchdog>(
        m_config.watchdogInterval, m_registry.deviceMap(), m_liveness, m_log,
        [this](const QString& name) { m_state.SetDeviceName(name); });
    m_watchdog->start();
    if (m_lan)
        m_lan->start(); // after the registry: its device name makes the MQTT topics
    return options;
}

void ConsoleSession::close() {
    Q_EMIT closing();
    if (m_lan)
        m_lan->stop(); // before the ports and the logs it reads and reports to
    m_link.closeDevicePort();
    m_debug.close();
    m_liveness.SetCheckAlive(false);
    if (m_watchdog)
        m_watchdog->stop();
    if (m_discovery)
        m_discovery->stop();
    m_registry.FlushPendingWrite();
    m_traffic.flush();
}

void ConsoleSession::startLabNetwork() {
    // Read-only listeners of the session's events; created only when calidra.ini asks for them.
    if (m_config.webPort == 0 && m_config.mqttHost.isEmpty())
        return;
    m_lan = std::make_unique<LabNetwork>(m_config, m_link.health(),
                                         std::bind_front(&DeviceController::DeviceName, &m_state),
                                         std::bind_front(&OperatorLog::Logga, &m_log));
    LabStatus& lab = m_lan->status();
    connect(this, &ConsoleSession::statusDecoded, &lab, &LabStatus::onStatus);
    connect(this, &ConsoleSession::commandSent, &lab, &LabStatus::onCommandSent);
    connect(this, &ConsoleSession::alarmChanged, &lab, &LabStatus::onAlarmChanged);
    connect(this, &ConsoleSession::emergencyShown, &lab, &LabStatus::onEmergencyShown);
    connect(this, &ConsoleSession::emergencyAcknowledged, &lab,
            &LabStatus::onEmergencyAcknowledged);
    connect(this, &ConsoleSession::linkLost, &lab, &LabStatus::onLinkLost);
    connect(this, &ConsoleSession::linkBack, &lab, &LabStatus::onLinkBack);
    connect(this, &ConsoleSession::phaseChanged, &lab, &LabStatus::onPhaseChanged);
    connect(this, &ConsoleSession::preparationNamed, &lab, &LabStatus::onPreparationNamed);
    connect(this, &ConsoleSession::deviceNamed, &lab, &LabStatus::onDeviceNamed);
}

QString ConsoleSession::NomeBIN() const {
    return m_config.dataDirOrDefault() + QStringLiteral("firmware.bin");
}

void ConsoleSession::startRecord() {
    auto context = [this] {
        PreparationContext context;
        context.deviceName =
            m_state.DeviceName().isEmpty() ? m_state.NomeDevice() : m_state.DeviceName();
        context.deviceAddress = m_link.LastIP();
        context.firmware = m_state.FWVersione();
        context.setPoint1 = m_state.SetPoint1();
        context.duration1 = QTime(0, 0).secsTo(m_state.Duration1());
        context.setPoint2 = m_state.SetPoint2();
        context.duration2 = QTime(0, 0).secsTo(m_state.Duration2());
        return context;
    };
    m_recorder =
        std::make_unique<Recorder>(m_config, context, std::bind_front(&OperatorLog::Logga, &m_log));
    Recorder* r = m_recorder.get();
    connect(this, &ConsoleSession::statusDecoded, r, &Recorder::onStatus);
    connect(this, &ConsoleSession::commandSent, r, &Recorder::onCommand);
    connect(this, &ConsoleSession::alarmChanged, r, &Recorder::onAlarm);
    connect(this, &ConsoleSession::emergencyShown, r, &Recorder::onEmergencyShown);
    connect(this, &ConsoleSession::emergencyAcknowledged, r, &Recorder::onEmergencyAcknowledged);
    connect(this, &ConsoleSession::linkLost, r, &Recorder::onLinkLost);
    connect(this, &ConsoleSession::linkBack, r, &Recorder::onLinkBack);
    connect(this, &ConsoleSession::phaseChanged, r, &Recorder::onPhaseChanged);
    connect(this, &ConsoleSession::preparationNamed, r, &Recorder::onPreparationNamed);
    connect(this, &ConsoleSession::deviceNamed, r, &Recorder::onDeviceNamed);
    connect(this, &ConsoleSession::closing, r, &Recorder::onClosing);
}
