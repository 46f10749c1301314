#pragma once

#include "IConnectionView.h"

#include <QObject>
#include <atomic>
#include <memory>

class ICommandSender;
class StopSignal;

// Whether the device has been heard since the watchdog last looked, and for how many watchdog
// ticks it has been silent. Written by the UI thread (every datagram) and by the watchdog thread
// (every tick), so the values are atomics.
class LivenessMonitor final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LivenessMonitor)

public:
    LivenessMonitor(ICommandSender& sender, IConnectionView& view,
                    std::shared_ptr<StopSignal> shutdown, QObject* parent = nullptr);

    // Any thread. With true (a datagram arrived) after more than two silent ticks the device is
    // asked for its name again. The tile update runs on the UI thread; a worker waits for it.
    void SetAlive(bool Value);

    bool Alive() const { return FAlive.load(); }
    int IncCheckAlive() const { return m_incCheckAlive.load(); }
    void SetIncCheckAlive(int value) { m_incCheckAlive.store(value); }
    bool CheckAlive() const { return FCheckAlive.load(); }
    void SetCheckAlive(bool value) { FCheckAlive.store(value); }

    static ConnectionTileState TileFor(bool value, int incCheckAlive);

private:
    ICommandSender& m_sender;
    IConnectionView& m_view;
    std::shared_ptr<StopSignal> m_shutdown;
    std::atomic<bool> FAlive{false};
    std::atomic<int> m_incCheckAlive{0};
    std::atomic<bool> FCheckAlive{true};
};
