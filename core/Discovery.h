#pragma once

#include "core/ConsoleConfig.h"

#include <QObject>
#include <QPointer>
#include <functional>

class DeviceMap;
class OperatorLog;
class TimedSequence;

// With no known device, broadcasts the discovery commands over and over until a device has
// named itself and so entered the registry. The registry is looked at only at the start of each
// cycle, so a cycle under way always finishes. Runs on the UI thread's event loop.
class Discovery final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Discovery)

public:
    using Broadcast = std::function<void(const QString&)>; // throws Failure

    Discovery(const ConsoleConfig& config, const DeviceMap& devices, OperatorLog& log,
              Broadcast broadcast, QObject* parent = nullptr);

    void start();
    void stop(); // the cycle under way ends where it is
    bool isRunning() const { return !m_cycle.isNull(); }

Q_SIGNALS:
    void finished(); // a cycle ended and the registry holds a device

private:
    void startCycle();
    void send(const QString& command);

    const ConsoleConfig& m_config;
    const DeviceMap& m_devices;
    OperatorLog& m_log;
    Broadcast m_broadcast;
    QPointer<TimedSequence> m_cycle;
};
