#include "notify/NotificationQueue.h"

#include "notify/NotificationTexts.h"

#include <algorithm>

NotificationQueue::NotificationQueue(std::size_t bound)
    : m_bound(std::max<std::size_t>(bound, 2)) {}

int NotificationQueue::Rank(const Notification& notification) {
    if (notification.kind == QLatin1String("emergency_stop"))
        return 7;
    if (notification.kind == QLatin1String("alarm_raised"))
        return 6;
    return std::clamp(notification.priority, 1, 5);
}

std::uint64_t NotificationQueue::push(Notification notification) {
    const int rank = Rank(notification);
    return insert(Entry{std::move(notification), rank, 0, {}}, false);
}

std::uint64_t NotificationQueue::putBack(Notification notification) {
    // A fold that failed comes back as the message it became, and stays that.
    const int rank = notification.kind == QLatin1String("events_folded")
                         ? std::clamp(notification.priority, 1, 5)
                         : Rank(notification);
    return insert(Entry{std::move(notification), rank, 0, {}}, true);
}

Notification NotificationQueue::take() {
    Entry entry = std::move(m_entries.front());
    m_entries.pop_front();
    if (entry.folded == 0)
        return std::move(entry.notification);
    return NotificationTexts::Folded(entry.last, entry.folded, entry.rank);
}

std::uint64_t NotificationQueue::insert(Entry entry, bool ahead) {
    // After every entry more important (ahead: or as important), before the rest and the fold.
    const auto place = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
        return e.folded > 0 || (ahead ? e.rank <= entry.rank : e.rank < entry.rank);
    });
    m_entries.insert(place, std::move(entry));
    return makeRoom();
}

std::deque<NotificationQueue::Entry>::iterator NotificationQueue::leastImportant() {
    // The first (oldest) entry of the lowest rank among the messages of their own.
    auto found = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->folded == 0 && (found == m_entries.end() || it->rank < found->rank))
            found = it;
    return found;
}

std::uint64_t NotificationQueue::makeRoom() {
    std::uint64_t folded = 0;
    while (m_entries.size() > m_bound) {
        // One fold at most, always last: it takes the least important message; made from the two
        // least important when there is none yet.
        const bool hasFold = m_entries.back().folded > 0;
        Entry fold = hasFold ? std::move(m_entries.back()) : Entry{Notification{}, 0, 0, {}};
        if (hasFold)
            m_entries.pop_back();
        for (int i = hasFold ? 1 : 2; i > 0; --i) {
            const auto victim = leastImportant();
            fold.rank = std::max(fold.rank, victim->rank);
            foldInto(fold, std::move(*victim));
            m_entries.erase(victim);
            ++folded;
        }
        m_entries.push_back(std::move(fold));
    }
    return folded;
}

void NotificationQueue::foldInto(Entry& fold, Entry folded) {
    fold.folded += folded.folded > 0 ? folded.folded : 1;
    fold.last = folded.folded > 0 ? std::move(folded.last) : std::move(folded.notification);
}
