#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

class DeviceMap;
class LivenessMonitor;
class OperatorLog;

// Every tick, tells the operator when a known device has been silent since the previous tick,
// then counts the tick as silent until a datagram says otherwise. Runs on the UI thread's event
// loop for as long as the liveness monitor's CheckAlive holds.
class Watchdog final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Watchdog)

public:
    using SetDeviceName = std::function<void(const QString&)>;

    Watchdog(std::chrono::milliseconds interval, const DeviceMap& devices,
             LivenessMonitor& liveness, OperatorLog& log, SetDeviceName setDeviceName,
             QObject* parent = nullptr);

    void start();
    void stop();
    bool isRunning() const { return m_timer.isActive(); }

    // The no-communication report.
    void ReportNoCommunication();

private:
    void tick();

    const DeviceMap& m_devices;
    LivenessMonitor& m_liveness;
    OperatorLog& m_log;
    SetDeviceName m_setDeviceName;
    QTimer m_timer;
};
