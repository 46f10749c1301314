#include "app/ConsoleSession.h"

#include "core/Discovery.h"
#include "core/InstallPathRecord.h"
#include "core/Watchdog.h"

#include <QDir>

ConsoleSession::ConsoleSession(const ConsoleConfig& config, QStringList arguments, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_arguments(std::move(arguments))
    , m_log(m_config.now, nullptr, this)
    , m_registry(
          m_config, [this](const QString& line) { m_log.Logga(line); }, this)
    , m_traffic(
          m_config, [this] { return m_state.NomePreparazione(); }, nullptr, this)
    , m_link(m_config, m_traffic,
             DeviceLink::Hooks{[this] { m_liveness.SetAlive(true); },
                               [this](const QString& text) { m_state.SettxtUDP(text); },
                               [this](const QString& line) {
                                   if (m_companionLine)
                                       m_companionLine(line);
                               }},
             this)
    , m_state(
          m_noView, m_log, m_link, [this] { return m_link.LastIP(); },
          [this](const QString& name, const QString& ip) { m_registry.AddDevice(name, ip); }, this)
    , m_liveness(m_link, this)
    , m_debug(m_config, this) {
    m_link.open();
    m_debug.open();
}

ConsoleSession::~ConsoleSession() = default;

void ConsoleSession::attachView(IDeviceView& device, ILogSink& log, ITrafficMemo& traffic,
                                IConnectionView& connection, CompanionLine companionLine) {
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
    m_maxrecord = 300;
    m_firmwareServerWanted = !m_arguments.isEmpty();
    m_link.SetMSGUscita(QStringLiteral("P?"));
}

CommandLineOptions ConsoleSession::startUp() {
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
    return options;
}

void ConsoleSession::close() {
    m_link.closeDevicePort();
    m_debug.close();
    m_liveness.SetCheckAlive(false);
    if (m_watchdog)
        m_watchdog->stop();
    if (m_discovery)
        m_discovery->stop();
}

QString ConsoleSession::NomeBIN() const {
    return m_config.exeDirOrDefault() + QStringLiteral("firmware.bin");
}
