/*
 * Tracks how many watchdog ticks have passed without a datagram, emits link-lost and link-back
 * events when that count crosses kLostAfterTicks, and has the view show a tile derived from the
 * count.
 */
#include "core/LivenessMonitor.h"

#include "core/ICommandSender.h"

LivenessMonitor::LivenessMonitor(ICommandSender& sender, QObject* parent)
    : QObject(parent)
    , m_sender(sender) {}

ConnectionTileState LivenessMonitor::TileFor(bool value, int incCheckAlive) {
    ConnectionTileState state;
    state.restoreStroke = value;
    state.glowEnabled = incCheckAlive < 3;
    state.tileEnabled = incCheckAlive > 3;
    state.animationEnabled = incCheckAlive > 3;
    return state;
}

void LivenessMonitor::SetAlive(bool Value) {
    FAlive = Value;
    if (Value && m_incCheckAlive > 2)
        m_sender.SetMSGUscita(QStringLiteral("WHO")); // back after a long silence: who is it?
    // Taken before the count changes, so LinkLost fires once, on the tick that reaches the limit,
    // and LinkBack fires only on the first datagram after it.
    const bool wasLost = m_incCheckAlive >= kLostAfterTicks;
    if (Value)
        m_incCheckAlive = 0;
    else
        ++m_incCheckAlive;
    if (!wasLost && m_incCheckAlive >= kLostAfterTicks)
        Q_EMIT happened(Events::LinkLost{});
    else if (wasLost && Value)
        Q_EMIT happened(Events::LinkBack{});
    if (m_view)
        m_view->ShowConnectionTile(TileFor(Value, m_incCheckAlive));
}
