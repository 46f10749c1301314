#pragma once

#include <QHash>
#include <QString>
#include <chrono>
#include <cstdint>
#include <list>
#include <optional>

// Decides which refused connections are worth a line in the operator's log: the first refusal of
// an address, then at most one per window, carrying how many went unreported in between. A client
// hammering the port therefore costs one line per window, not two per attempt. The table of
// addresses is bounded: when full, the address reported longest ago is forgotten. One thread.
class RefusalLog final {
public:
    using Clock = std::chrono::steady_clock;

    RefusalLog(std::chrono::milliseconds window, std::size_t maxAddresses);

    // Counts one refusal of `address` at `now`. When a report is due, returns how many refusals of
    // that address were left unreported since its previous report (0 for the first); otherwise
    // nothing.
    std::optional<std::uint64_t> refuse(const QString& address, Clock::time_point now);

    // Addresses currently remembered.
    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        QString address;
        Clock::time_point reported;
        std::uint64_t suppressed = 0;
    };
    using Entries = std::list<Entry>;

    void forgetExpired(Clock::time_point now);

    std::chrono::milliseconds m_window;
    std::size_t m_maxAddresses;
    Entries m_entries; // the longest-reported first
    QHash<QString, Entries::iterator> m_byAddress;
};
