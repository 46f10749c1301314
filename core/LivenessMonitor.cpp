#include "LivenessMonitor.h"

#include "ICommandSender.h"
#include "StopSignal.h"

LivenessMonitor::LivenessMonitor(ICommandSender& sender, IConnectionView& view,
                                 std::shared_ptr<StopSignal> shutdown, QObject* parent)
    : QObject(parent)
    , m_sender(sender)
    , m_view(view)
    , m_shutdown(std::move(shutdown)) {}

ConnectionTileState LivenessMonitor::TileFor(bool value, int incCheckAlive) {
    ConnectionTileState state;
    state.restoreStroke = value;
    state.glowEnabled = incCheckAlive < 3;
    state.tileEnabled = incCheckAlive > 3;
    state.animationEnabled = incCheckAlive > 3;
    return state;
}

void LivenessMonitor::SetAlive(bool Value) {
    FAlive.store(Value);
    if (Value && m_incCheckAlive.load() > 2)
        m_sender.SetMSGUscita(QStringLiteral("WHO")); // back after a long silence: who is it?
    if (Value)
        m_incCheckAlive.store(0);
    else
        m_incCheckAlive.fetch_add(1);
    StopSignal::RunAndWait(m_shutdown, this, [this, Value] {
        m_view.ShowConnectionTile(TileFor(Value, m_incCheckAlive.load()));
    });
}
