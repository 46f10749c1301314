#pragma once

#include "http/HttpConnectionState.h"

#include <QHash>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

// The clocks libmicrohttpd does not keep, on a thread of its own: a request must arrive whole
// within a deadline from the accept (and its body within another from the head), however steadily
// it trickles, and an event stream whose client has not taken its oldest byte for the stall
// timeout is dropped. The library's own timeout only counts silence, and suspended event streams
// have none. A connection past its time is shut down under the watch's lock, which the library's
// close notification also takes before it closes the socket, so a socket is never touched after
// it was closed. Also counts the open connections per client address.
class HttpConnectionWatch final {
public:
    using Clock = HttpConnectionState::Clock;
    // Called (without the watch's lock) for an event stream that was shut down, to wake it if it
    // waits for an event, so it ends.
    using WakeStream = std::function<void(const std::shared_ptr<HttpEventChannel>&, std::uint64_t)>;

    HttpConnectionWatch(std::chrono::milliseconds requestDeadline,
                        std::chrono::milliseconds stallTimeout, WakeStream wakeStream);
    ~HttpConnectionWatch();
    HttpConnectionWatch(const HttpConnectionWatch&) = delete;
    HttpConnectionWatch& operator=(const HttpConnectionWatch&) = delete;

    // A connection accepted: its request deadline starts now.
    void add(HttpConnectionState* connection);
    // A connection about to be closed by the library.
    void remove(HttpConnectionState* connection);
    // The head is in and a body follows: it gets a deadline of its own from now.
    void bodyDeadline(HttpConnectionState* connection);
    // The request is whole: no deadline any more.
    void requestDone(HttpConnectionState* connection);
    // The connection follows `channel` as `client` from now on.
    void streamStarted(HttpConnectionState* connection, std::shared_ptr<HttpEventChannel> channel,
                       std::uint64_t client);
    // `bytes` more of an event stream handed over for sending.
    void streamed(HttpConnectionState* connection, std::size_t bytes);

    int count() const;
    int countFrom(const QString& peer) const;

private:
    void run();
    // Shuts down the connections past their time; returns the event streams among them.
    std::vector<std::pair<std::shared_ptr<HttpEventChannel>, std::uint64_t>>
    check(Clock::time_point now);

    const std::chrono::milliseconds m_requestDeadline;
    const std::chrono::milliseconds m_stallTimeout;
    const std::chrono::milliseconds m_tick;
    const WakeStream m_wakeStream;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_stop = false;
    std::set<HttpConnectionState*> m_connections;
    QHash<QString, int> m_perAddress;
    std::thread m_thread; // last: started once everything it reads is there
};
