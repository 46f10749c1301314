#pragma once

#include "WorkerThread.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

class DeviceMap;
class LivenessMonitor;
class OperatorLog;
class StopSignal;

// Every tick, tells the operator when a known device has been silent since the previous tick,
// then counts the tick as silent until a datagram says otherwise.
class Watchdog final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Watchdog)

public:
    using SetDeviceName = std::function<void(const QString&)>;

    Watchdog(std::chrono::milliseconds interval, const DeviceMap& devices,
             LivenessMonitor& liveness, OperatorLog& log, SetDeviceName setDeviceName,
             std::shared_ptr<StopSignal> shutdown, QObject* parent = nullptr);

    void start(); // UI thread
    bool isRunning() const { return m_thread.started(); }
    void join();

    // The no-communication report; UI thread.
    void ReportNoCommunication();

private:
    void run();

    std::chrono::milliseconds m_interval;
    const DeviceMap& m_devices;
    LivenessMonitor& m_liveness;
    OperatorLog& m_log;
    SetDeviceName m_setDeviceName;
    std::shared_ptr<StopSignal> m_shutdown;
    WorkerThread m_thread;
};
