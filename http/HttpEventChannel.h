#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

// A stream of server-sent events shared by every client listening to it, where only the latest
// event matters (a snapshot of a state): a client that has not taken the previous one yet skips
// straight to the newest, so a slow client holds at most one event and never holds back the
// publisher or the other clients. The number of clients is bounded. Thread-safe: published from
// one thread, read by the serving threads.
class HttpEventChannel final {
public:
    // Called (on the publisher's thread, under the channel's lock) when a newer event is there;
    // it must only post work to the client's own thread.
    using Wake = std::function<void()>;
    struct Event {
        std::uint64_t number = 0;
        QByteArray bytes;
    };

    explicit HttpEventChannel(int maxClients)
        : m_maxClients(maxClients) {}
    HttpEventChannel(const HttpEventChannel&) = delete;
    HttpEventChannel& operator=(const HttpEventChannel&) = delete;

    // `bytes` is one whole event in the text/event-stream format ("data: …\n\n"), or a comment.
    void publish(QByteArray bytes);

    // A new client; 0 when the channel has its maximum of clients already.
    std::uint64_t subscribe(Wake wake);
    void unsubscribe(std::uint64_t client);

    // The newest event after number `seen` (0: none seen yet); nothing when there is none newer.
    // Events skipped on the way are counted.
    std::optional<Event> after(std::uint64_t seen);

    int maxClients() const { return m_maxClients; }
    int clientCount() const;
    std::uint64_t published() const;
    // Events some client never got because a newer one had come before it could take them.
    std::uint64_t skipped() const;

private:
    const int m_maxClients;
    mutable std::mutex m_lock;
    Event m_latest;
    std::uint64_t m_nextClient = 1;
    std::uint64_t m_skipped = 0;
    std::map<std::uint64_t, Wake> m_clients;
};
