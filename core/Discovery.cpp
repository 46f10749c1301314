#include "Discovery.h"

#include "DeviceMap.h"
#include "OperatorLog.h"
#include "StopSignal.h"

#include <utility>

Discovery::Discovery(const ConsoleConfig& config, const DeviceMap& devices, OperatorLog& log,
                     Broadcast broadcast, std::shared_ptr<StopSignal> shutdown, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_devices(devices)
    , m_log(log)
    , m_broadcast(std::move(broadcast))
    , m_shutdown(std::move(shutdown)) {}

void Discovery::start() {
    m_thread.start([this] { run(); });
}

void Discovery::join() {
    m_thread.join();
}

void Discovery::send(const QString& command) {
    try {
        m_broadcast(command);
    } catch (const std::exception& e) {
        // A network that is down now may be up at the next cycle: keep searching.
        qWarning("Discovery broadcast failed: %s", e.what());
    }
}

void Discovery::run() {
    const std::pair<QString, ConsoleConfig::Millis> cycle[] = {
        {QStringLiteral("STAIP=*"), m_config.discoveryStep1},
        {QStringLiteral("DBGIP=*"), m_config.discoveryStep2},
        {QStringLiteral("OTA=*"), m_config.discoveryStep3},
        {QStringLiteral("WHO"), m_config.discoveryStep4},
    };
    bool closing = false;
    while (!closing && m_devices.isEmpty()) {
        m_log.Logga(QStringLiteral("Cerco di acquisire il dispositivo ..."));
        for (const auto& [command, pause] : cycle) {
            send(command);
            if (!m_shutdown->waitFor(pause)) {
                closing = true;
                break;
            }
        }
    }
    m_finished.store(true);
}
