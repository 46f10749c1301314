#include "core/RefusalLog.h"

#include <algorithm>

RefusalLog::RefusalLog(std::chrono::milliseconds window, std::size_t maxAddresses)
    : m_window(window)
    , m_maxAddresses(std::max<std::size_t>(maxAddresses, 1)) {}

std::optional<std::uint64_t> RefusalLog::refuse(const QString& address, Clock::time_point now) {
    forgetExpired(now);
    const auto found = m_byAddress.constFind(address);
    if (found != m_byAddress.constEnd()) {
        const Entries::iterator entry = found.value();
        if (now - entry->reported < m_window) {
            ++entry->suppressed;
            return std::nullopt;
        }
        const std::uint64_t suppressed = entry->suppressed;
        entry->reported = now;
        entry->suppressed = 0;
        m_entries.splice(m_entries.end(), m_entries, entry); // now the latest reported
        return suppressed;
    }
    if (m_entries.size() >= m_maxAddresses) {
        m_byAddress.remove(m_entries.front().address);
        m_entries.pop_front();
    }
    m_entries.push_back(Entry{address, now, 0});
    m_byAddress.insert(address, std::prev(m_entries.end()));
    return 0;
}

void RefusalLog::forgetExpired(Clock::time_point now) {
    // An address whose window has passed with nothing unreported is as good as unknown.
    while (!m_entries.empty() && m_entries.front().suppressed == 0 &&
           now - m_entries.front().reported >= m_window) {
        m_byAddress.remove(m_entries.front().address);
        m_entries.pop_front();
    }
}
