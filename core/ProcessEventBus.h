#pragma once

#include "core/ProcessEvents.h"

#include <vector>

// Hands every event, with the process state after it, to every listener, in the order the
// listeners were added. The fold (PreparationTracker) hands out one event at a time: an event a
// listener's reaction makes waits there until this one has reached everyone. UI thread only.
class ProcessEventBus final {
public:
    ProcessEventBus() = default;
    ProcessEventBus(const ProcessEventBus&) = delete;
    ProcessEventBus& operator=(const ProcessEventBus&) = delete;

    void add(IProcessListener* listener);
    void remove(IProcessListener* listener);
    void deliver(const ProcessEvent& event, const ProcessState& state);

private:
    std::vector<IProcessListener*> m_listeners;
    bool m_delivering = false;
};
