#pragma once

#include "core/IConnectionView.h"
#include "core/ProcessEvents.h"

#include <QObject>

class ICommandSender;

// Whether the device has been heard since the watchdog last looked, and for how many watchdog
// ticks it has been silent. Written by every datagram and by every watchdog tick; UI thread.
class LivenessMonitor final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LivenessMonitor)

public:
    explicit LivenessMonitor(ICommandSender& sender, QObject* parent = nullptr);

    void setView(IConnectionView* view) { m_view = view; }

    // With true (a datagram arrived) after more than two silent ticks the device is asked for
    // its name again; the connection tile follows.
    void SetAlive(bool Value);

    bool Alive() const { return FAlive; }
    int IncCheckAlive() const { return m_incCheckAlive; }
    void SetIncCheckAlive(int value) { m_incCheckAlive = value; }
    bool CheckAlive() const { return FCheckAlive; }
    void SetCheckAlive(bool value) { FCheckAlive = value; }

    static ConnectionTileState TileFor(bool value, int incCheckAlive);

    // A whole watchdog interval without a datagram: the link is lost; the next datagram brings
    // it back.
    static constexpr int kLostAfterTicks = 2;

Q_SIGNALS:
    // The link lost, and back.
    void happened(const ProcessEventData& event);

private:
    ICommandSender& m_sender;
    IConnectionView* m_view = nullptr;
    bool FAlive = false;
    int m_incCheckAlive = 0;
    bool FCheckAlive = true;
};
