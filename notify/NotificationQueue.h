#pragma once

#include "notify/Notification.h"

#include <cstddef>
#include <cstdint>
#include <deque>

// One channel's waiting notifications, bounded, the most important first: emergency stops, then
// alarms, then the rest by priority, each kind in the order it came. When full, the least
// important waiting ones (the oldest among equals) are folded into one message, kept last, that
// says how many it holds ("(N eventi)") and which came last: a flood costs one place and never
// pushes out an emergency stop. Not thread-safe: the sender's lock guards it.
class NotificationQueue final {
public:
    explicit NotificationQueue(std::size_t bound);

    // A new notification; returns how many were folded by this push (0 or more).
    std::uint64_t push(Notification notification);
    // One that failed back in place, ahead of those as important as it.
    std::uint64_t putBack(Notification notification);
    // The first waiting; the queue must not be empty.
    Notification take();

    bool empty() const { return m_entries.empty(); }
    std::size_t size() const { return m_entries.size(); }
    const Notification& at(std::size_t i) const { return m_entries.at(i).notification; }

    // Emergency stop above alarms above everything else, then by priority.
    static int Rank(const Notification& notification);

private:
    struct Entry {
        Notification notification;
        int rank = 0;
        int folded = 0;    // 0: a notification of its own; otherwise how many this one holds
        Notification last; // the latest folded in
    };
    std::uint64_t insert(Entry entry, bool ahead);
    std::uint64_t makeRoom();
    std::deque<Entry>::iterator leastImportant();
    void foldInto(Entry& fold, Entry folded);

    std::size_t m_bound;
    std::deque<Entry> m_entries;
};
