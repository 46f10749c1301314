#include "core/ProcessEventBus.h"

#include "core/LogCategories.h"

#include <algorithm>
#include <exception>

void ProcessEventBus::add(IProcessListener* listener) {
    if (listener &&
        std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void ProcessEventBus::remove(IProcessListener* listener) {
    // A listener that goes while an event is handed out is skipped from then on.
    std::replace(m_listeners.begin(), m_listeners.end(), listener,
                 static_cast<IProcessListener*>(nullptr));
    if (!m_delivering)
        std::erase(m_listeners, nullptr);
}

void ProcessEventBus::deliver(const ProcessEvent& event, const ProcessState& state) {
    const bool outer = !m_delivering;
    m_delivering = true;
    // Indexing, not iterators: a listener may add another while it is called.
    for (std::size_t i = 0; i < m_listeners.size(); ++i) {
        IProcessListener* listener = m_listeners[i];
        if (!listener)
            continue;
        try {
            listener->onProcessEvent(event, state);
        } catch (const std::exception& e) {
            // One listener's fault must not keep the event from the others.
            qCWarning(lcSession) << "an event listener failed:" << e.what();
        }
    }
    if (outer) {
        std::erase(m_listeners, nullptr);
        m_delivering = false;
    }
}
