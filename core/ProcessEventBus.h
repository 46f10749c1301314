#pragma once

#include "core/ProcessEvents.h"

#include <deque>
#include <vector>

// Hands every event to every listener, in the order the listeners were added. An event published
// while another is being handed out (a listener's reaction that makes one) waits until the first
// has reached everyone, so all listeners hear the same order. UI thread only.
class ProcessEventBus final {
public:
    ProcessEventBus() = default;
    ProcessEventBus(const ProcessEventBus&) = delete;
    ProcessEventBus& operator=(const ProcessEventBus&) = delete;

    void add(IProcessListener* listener);
    void remove(IProcessListener* listener);
    void deliver(const ProcessEvent& event);

private:
    std::vector<IProcessListener*> m_listeners;
    std::deque<ProcessEvent> m_pending;
    bool m_delivering = false;
};
