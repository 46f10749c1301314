#pragma once

// Events fed to listeners as the session feeds them: through the real process fold, which keeps
// the state each listener reads, each stamped with the time the test gives.

#include "core/PreparationTracker.h"

#include <initializer_list>
#include <vector>

class ProcessFeed {
public:
    explicit ProcessFeed(std::initializer_list<IProcessListener*> listeners,
                         qint64 resumeWindowMs = 30 * 60 * 1000)
        : m_listeners(listeners)
        , m_fold(
              [this](const ProcessEvent& e, const ProcessState& s) {
                  for (IProcessListener* listener : m_listeners)
                      listener->onProcessEvent(e, s);
              },
              resumeWindowMs) {}

    void at(qint64 timeMs, ProcessEventData what) {
        m_fold.handle(ProcessEvent{timeMs, std::move(what)});
    }
    void operator()(ProcessEventData what) { at(0, std::move(what)); }

    PreparationTracker& fold() { return m_fold; }
    const ProcessState& state() const { return m_fold.state(); }

private:
    std::vector<IProcessListener*> m_listeners;
    PreparationTracker m_fold;
};
