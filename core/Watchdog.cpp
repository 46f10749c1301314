/*
 * Reports lost communication on each timer tick that finds the liveness flag still cleared, then
 * clears the flag for the next interval. The timer starts, and keeps running, only while the
 * liveness monitor's CheckAlive holds. The first tick that finds it false stops the timer until
 * start() is called again.
 */
#include "core/Watchdog.h"

#include "core/DeviceMap.h"
#include "core/LivenessMonitor.h"
#include "core/OperatorLog.h"

namespace {
const QString kAdvice =
    QStringLiteral(" Verificarne la corretta alimentazione e/o la connessione alla rete WI-FI");
}

Watchdog::Watchdog(std::chrono::milliseconds interval, const DeviceMap& devices,
                   LivenessMonitor& liveness, OperatorLog& log, SetDeviceName setDeviceName,
                   QObject* parent)
    : QObject(parent)
    , m_devices(devices)
    , m_liveness(liveness)
    , m_log(log)
    , m_setDeviceName(std::move(setDeviceName))
    , m_timer(this) {
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &Watchdog::tick);
}

void Watchdog::start() {
    if (m_liveness.CheckAlive())
        m_timer.start();
}

void Watchdog::stop() {
    m_timer.stop();
}

void Watchdog::tick() {
    if (!m_liveness.CheckAlive()) {
        m_timer.stop();
        return;
    }
    if (!m_devices.isEmpty() && !m_liveness.Alive())
        ReportNoCommunication();
    // Cleared after the check, so a device must mark itself alive within each interval or the next
    // tick reports it.
    m_liveness.SetAlive(false);
}

void Watchdog::ReportNoCommunication() {
    if (m_devices.count() == 1 && !m_liveness.Alive()) {
        const QString name = m_devices.firstName();
        if (m_setDeviceName)
            m_setDeviceName(name);
        m_log.Logga(QStringLiteral("Nessuna comunicazione con il dispositivo ") + name +
                    QStringLiteral(" ...") + kAdvice);
    } else {
        m_log.Logga(QStringLiteral("Nessuna comunicazione con i dispositivi Calidra...") + kAdvice);
    }
}
