#include "notify/NotificationSender.h"

#include "notify/CurlTransfer.h"
#include "notify/NotificationQueue.h"

#include <QJsonDocument>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// How long stop() waits for the thread once it has been told to abandon its transfers.
constexpr std::chrono::milliseconds kAbandonWait{40};
// The thread wakes at least this often, whatever it waits for.
constexpr std::chrono::milliseconds kLongestSleep{1000};

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A copy of `notification` that shares no data with it. Qt's strings and JSON objects share their
// data and count its owners, partly inside Qt's library where a thread sanitizer cannot see the
// counting; what the sender's thread keeps is its own, so no string is read on one thread and
// freed on the other.
Notification ownCopy(const Notification& notification) {
    const auto text = [](const QString& s) { return QString(s.constData(), s.size()); };
    Notification copy;
    copy.kind = text(notification.kind);
    copy.title = text(notification.title);
    copy.text = text(notification.text);
    copy.priority = notification.priority;
    copy.timeMs = notification.timeMs;
    copy.details = QJsonDocument::fromJson(QJsonDocument(notification.details).toJson()).object();
    return copy;
}

} // namespace

struct NotificationSender::Core {
    struct Slot {
        std::unique_ptr<DeliveryChannel> channel;
        NotificationQueue queue;                // waiting, the most important first
        std::unique_ptr<CurlTransfer> transfer; // under way; the thread's alone
        Clock::time_point retryAt{};
        Millis pause{0};
        bool failing = false;
    };

    Core(std::vector<std::unique_ptr<DeliveryChannel>> channels, Limits limits_,
         StateChange onChange_)
        : limits(limits_)
        , onChange(std::move(onChange_))
        , multi(curl_multi_init()) {
        for (auto& channel : channels)
            slots.push_back(Slot{std::move(channel),
                                 NotificationQueue(limits.queueBound),
                                 {},
                                 {},
                                 Millis(0),
                                 false});
    }
    ~Core() {
        for (Slot& slot : slots)
            if (slot.transfer)
                curl_multi_remove_handle(multi, slot.transfer->handle());
        slots.clear();
        curl_multi_cleanup(multi);
    }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Under `lock`: a notification back in its queue, ahead of those as important as it.
    void putBack(Slot& slot, Notification notification) {
        dropped += slot.queue.putBack(std::move(notification));
    }

    // Under `lock`: the most important waiting notification under way.
    void start(Slot& slot) {
        auto transfer = std::make_unique<CurlTransfer>(slot.queue.take());
        CURL* handle = transfer->handle();
        if (!handle) { // no memory for it now: later
            putBack(slot, transfer->takeNotification());
            slot.retryAt = Clock::now() + limits.retryFirst;
            return;
        }
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeout.count()));
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(limits.transferTimeout.count()));
        curl_easy_setopt(handle, CURLOPT_USERAGENT, "Calidra/" CALIDRA_VERSION_TEXT);
        slot.channel->prepare(*transfer);
        curl_multi_add_handle(multi, handle);
        slot.transfer = std::move(transfer);
    }

    // Under `lock`.
    void finish(Slot& slot, CURLcode code) {
        curl_multi_remove_handle(multi, slot.transfer->handle());
        std::unique_ptr<CurlTransfer> transfer = std::move(slot.transfer);
        QString reason;
        const DeliveryChannel::Result result = slot.channel->result(*transfer, code, &reason);
        if (result == DeliveryChannel::Result::Delivered) {
            ++delivered;
            slot.failing = false;
            slot.pause = Millis(0);
        } else {
            if (result == DeliveryChannel::Result::Refused)
                ++refused;
            else
                putBack(slot, transfer->takeNotification());
            slot.failing = true;
            slot.pause = slot.pause.count() == 0 ? limits.retryFirst
                                                 : std::min(slot.pause * 2, limits.retryLongest);
            slot.retryAt = Clock::now() + slot.pause;
        }
        const bool nowFailing =
            std::any_of(slots.cbegin(), slots.cend(), [](const Slot& s) { return s.failing; });
        if (nowFailing != failing) {
            failing = nowFailing;
            // Handed over whole: this thread keeps no reference to it.
            if (onChange)
                onChange(!failing, QString(slot.channel->name() + QStringLiteral(": ") + reason));
        }
    }

    const Limits limits;
    std::mutex lock;
    std::condition_variable ended;
    std::vector<Slot> slots;
    StateChange onChange; // cleared by stop(): nothing is told after it
    CURLM* const multi;
    bool failing = false;
    bool draining = false; // stop() asked: leave when nothing more can go now
    bool abandon = false;  // stop()'s grace is over: leave at once
    bool finished = false; // the thread has left its loop
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::uint64_t> refused{0};
    std::atomic<std::uint64_t> delivered{0};
};

NotificationSender::NotificationSender(std::vector<std::unique_ptr<DeliveryChannel>> channels,
                                       Limits limits, StateChange onChange) {
    initLibrary();
    m_core = std::make_shared<Core>(std::move(channels), limits, std::move(onChange));
    m_thread = std::thread(&NotificationSender::Run, m_core);
}

NotificationSender::~NotificationSender() {
    stop(Millis(0));
}

void NotificationSender::post(const Notification& notification) {
    // Made before the lock is taken; from then on only the sender's thread uses it.
    const Notification own = ownCopy(notification);
    {
        const std::lock_guard guard(m_core->lock);
        if (m_core->draining)
            return;
        for (Core::Slot& slot : m_core->slots)
            m_core->dropped += slot.queue.push(own);
    }
    curl_multi_wakeup(m_core->multi);
}

void NotificationSender::stop(Millis grace) {
    if (!m_thread.joinable())
        return;
    std::unique_lock guard(m_core->lock);
    m_core->draining = true;
    guard.unlock();
    curl_multi_wakeup(m_core->multi);
    guard.lock();
    if (!m_core->ended.wait_for(guard, grace, [this] { return m_core->finished; })) {
        m_core->abandon = true;
        guard.unlock();
        curl_multi_wakeup(m_core->multi);
        guard.lock();
        m_core->ended.wait_for(guard, kAbandonWait, [this] { return m_core->finished; });
    }
    m_core->onChange = nullptr;
    const bool finished = m_core->finished;
    guard.unlock();
    // A thread still inside libcurl (a name lookup that cannot be cut short) keeps the core
    // alive and ends on its own; joining it could hold the console's close for long.
    if (finished)
        m_thread.join();
    else
        m_thread.detach();
}

void NotificationSender::Run(const std::shared_ptr<Core>& core) {
    for (;;) {
        Millis sleep = kLongestSleep;
        {
            const std::lock_guard guard(core->lock);
            if (core->abandon)
                break;
            const Clock::time_point now = Clock::now();
            bool busy = false;
            for (Core::Slot& slot : core->slots) {
                if (!slot.transfer && !slot.queue.empty() && now >= slot.retryAt)
                    core->start(slot);
                if (slot.transfer)
                    busy = true;
                else if (!slot.queue.empty())
                    sleep = std::min(sleep, std::chrono::ceil<Millis>(slot.retryAt - now));
            }
            // Closing: what waits for a retry's pause stays unsent.
            if (core->draining && !busy)
                break;
        }
        int running = 0;
        curl_multi_perform(core->multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(core->multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            const std::lock_guard guard(core->lock);
            for (Core::Slot& slot : core->slots)
                if (slot.transfer && slot.transfer->handle() == message->easy_handle) {
                    core->finish(slot, message->data.result);
                    sleep = Millis(0);
                    break;
                }
        }
        curl_multi_poll(core->multi, nullptr, 0, int(std::max<qint64>(sleep.count(), 0)), nullptr);
    }
    {
        const std::lock_guard guard(core->lock);
        for (Core::Slot& slot : core->slots)
            if (slot.transfer) {
                curl_multi_remove_handle(core->multi, slot.transfer->handle());
                slot.transfer.reset();
            }
        core->finished = true;
    }
    core->ended.notify_all();
}

std::uint64_t NotificationSender::dropped() const {
    return m_core->dropped;
}

std::uint64_t NotificationSender::refused() const {
    return m_core->refused;
}

std::uint64_t NotificationSender::delivered() const {
    return m_core->delivered;
}
