#pragma once

#include "notify/DeliveryChannel.h"
#include "notify/Notification.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// Delivers notifications on a thread of its own with libcurl's multi interface: every channel
// (webhook, e-mail) has its own bounded queue (NotificationQueue: the most important first, the
// least important folded into one message and counted when full) and at most one transfer under
// way, so a slow mail server never holds the webhook back. A failed transfer is retried after a
// pause that doubles up to a limit; a message its server refuses for good is dropped and counted.
// Each change between "every channel delivers" and "a channel fails" is told once, with the reason.
//
// Closing is bounded whatever the servers do: what is queued gets a grace to leave, then every
// transfer still under way is abandoned. The thread is joined only when it has ended; one held
// by something libcurl cannot cut short is left to finish on its own, owning all it uses.
class NotificationSender final {
public:
    using Millis = std::chrono::milliseconds;

    struct Limits {
        std::size_t queueBound = 100; // per channel, waiting; one more may be under way
        Millis retryFirst{2000};      // the pause after a failure, doubling
        Millis retryLongest{120000};
        Millis connectTimeout{10000};
        Millis transferTimeout{30000};
    };

    // Called on the sender's thread at each change: delivering again (true), or failing and why.
    // The reason is the callee's own: the sender's thread keeps no share of it.
    using StateChange = std::function<void(bool delivering, QString reason)>;

    NotificationSender(std::vector<std::unique_ptr<DeliveryChannel>> channels, Limits limits,
                       StateChange onChange);
    ~NotificationSender(); // stop() with no grace, if not stopped yet

    // Any thread. A copy sharing nothing with `notification` is queued for every channel;
    // ignored once stopping.
    void post(const Notification& notification);
    // Gives what is queued up to `grace` to leave (not waiting for a retry's pause), then
    // abandons every transfer. Returns within `grace` and a few milliseconds; no state change is
    // told after it.
    void stop(Millis grace);

    std::uint64_t dropped() const;   // folded into a summary in a full queue
    std::uint64_t refused() const;   // refused for good by a server
    std::uint64_t delivered() const; // by each channel, counted once per channel

private:
    struct Core;
    static void Run(const std::shared_ptr<Core>& core);

    std::shared_ptr<Core> m_core;
    std::thread m_thread;
};
