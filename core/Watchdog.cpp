#include "Watchdog.h"

#include "DeviceMap.h"
#include "LivenessMonitor.h"
#include "OperatorLog.h"
#include "StopSignal.h"

namespace {
const QString kAdvice =
    QStringLiteral(" Verificarne la corretta alimentazione e/o la connessione alla rete WI-FI");
}

Watchdog::Watchdog(std::chrono::milliseconds interval, const DeviceMap& devices,
                   LivenessMonitor& liveness, OperatorLog& log, SetDeviceName setDeviceName,
                   std::shared_ptr<StopSignal> shutdown, QObject* parent)
    : QObject(parent)
    , m_interval(interval)
    , m_devices(devices)
    , m_liveness(liveness)
    , m_log(log)
    , m_setDeviceName(std::move(setDeviceName))
    , m_shutdown(std::move(shutdown)) {}

void Watchdog::start() {
    m_thread.start([this] { run(); });
}

void Watchdog::join() {
    m_thread.join();
}

void Watchdog::run() {
    while (m_liveness.CheckAlive()) {
        if (!m_shutdown->waitFor(m_interval))
            return;
        if (!m_devices.isEmpty() && !m_liveness.Alive()) {
            if (!StopSignal::RunAndWait(m_shutdown, this, [this] { ReportNoCommunication(); }))
                return;
        }
        m_liveness.SetAlive(false);
    }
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
