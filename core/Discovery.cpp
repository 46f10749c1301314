#include "Discovery.h"

#include "DeviceMap.h"
#include "OperatorLog.h"
#include "StopSignal.h"

Discovery::Discovery(const ConsoleConfig& config, const DeviceMap& devices, OperatorLog& log,
                     Broadcast broadcast, std::shared_ptr<StopSignal> shutdown, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_devices(devices)
    , m_log(log)
    , m_broadcast(std::move(broadcast))
    , m_shutdown(std::move(shutdown)) {}

Discovery::~Discovery() {
    join();
}

void Discovery::start() {
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

void Discovery::join() {
    if (m_thread.joinable())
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
    while (m_devices.isEmpty()) {
        m_log.Logga(QStringLiteral("Cerco di acquisire il dispositivo ..."));
        send(QStringLiteral("STAIP=*"));
        if (!m_shutdown->waitFor(m_config.discoveryStep1))
            break;
        send(QStringLiteral("DBGIP=*"));
        if (!m_shutdown->waitFor(m_config.discoveryStep2))
            break;
        send(QStringLiteral("OTA=*"));
        if (!m_shutdown->waitFor(m_config.discoveryStep3))
            break;
        send(QStringLiteral("WHO"));
        if (!m_shutdown->waitFor(m_config.discoveryStep4))
            break;
    }
    m_finished.store(true);
}
