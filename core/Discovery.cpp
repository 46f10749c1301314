/*
 * Runs discovery as a chain of timed cycles. Each cycle first checks the registry and emits
 * finished when it holds a device. Otherwise it broadcasts four commands with configured pauses
 * and, once finished, starts the next cycle the same way. m_cycle tracks only the cycle under way,
 * so start() never runs two cycles at once.
 */
#include "core/Discovery.h"

#include "core/DeviceMap.h"
#include "core/LogCategories.h"
#include "core/OperatorLog.h"
#include "core/TimedSequence.h"

#include <cstdio>

Discovery::Discovery(const ConsoleConfig& config, const DeviceMap& devices, OperatorLog& log,
                     Broadcast broadcast, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_devices(devices)
    , m_log(log)
    , m_broadcast(std::move(broadcast)) {}

void Discovery::start() {
    if (!isRunning())
        startCycle();
}

void Discovery::stop() {
    if (m_cycle)
        m_cycle->cancel();
    // Cleared at once, so isRunning() turns false and the next start() builds a new cycle.
    m_cycle.clear();
}

void Discovery::startCycle() {
    if (!m_devices.isEmpty()) {
        Q_EMIT finished();
        return;
    }
    m_log.Logga(QStringLiteral("Cerco di acquisire il dispositivo ..."));
    auto* cycle = new TimedSequence(this);
    cycle->then([this] { send(QStringLiteral("STAIP=*")); })
        .pause(m_config.discoveryStep1)
        .then([this] { send(QStringLiteral("DBGIP=*")); })
        .pause(m_config.discoveryStep2)
        .then([this] { send(QStringLiteral("OTA=*")); })
        .pause(m_config.discoveryStep3)
        .then([this] { send(QStringLiteral("WHO")); })
        .pause(m_config.discoveryStep4);
    // Restarting through startCycle is what rechecks the registry between cycles.
    connect(cycle, &TimedSequence::finished, this, &Discovery::startCycle);
    m_cycle = cycle;
    cycle->start();
}

void Discovery::send(const QString& command) {
    try {
        m_broadcast(command);
    } catch (const std::exception& e) {
        // A network that is down now may be up at the next cycle: keep searching.
        qCWarning(lcLink) << "discovery broadcast failed:" << e.what();
    }
}
