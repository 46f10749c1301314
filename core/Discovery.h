#pragma once

#include "ConsoleConfig.h"
#include "WorkerThread.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

class DeviceMap;
class OperatorLog;
class StopSignal;

// With no known device, broadcasts the discovery commands over and over until a device has
// named itself and so entered the registry. The registry is looked at only at the start of each
// cycle, so a cycle under way always finishes.
class Discovery final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Discovery)

public:
    using Broadcast = std::function<void(const QString&)>; // any thread; throws Failure

    Discovery(const ConsoleConfig& config, const DeviceMap& devices, OperatorLog& log,
              Broadcast broadcast, std::shared_ptr<StopSignal> shutdown, QObject* parent = nullptr);

    void start(); // UI thread
    void join();
    bool finished() const { return m_finished.load(); }

private:
    void run();
    void send(const QString& command);

    const ConsoleConfig& m_config;
    const DeviceMap& m_devices;
    OperatorLog& m_log;
    Broadcast m_broadcast;
    std::shared_ptr<StopSignal> m_shutdown;
    WorkerThread m_thread;
    std::atomic<bool> m_finished{false};
};
