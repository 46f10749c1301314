#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

// A stream of server-sent events shared by every client listening to it, where only the latest
// event matters (a snapshot of a state): a client that has not taken the previous one yet skips
// straight to the newest, so a slow client holds at most one event and never holds back the
// publisher or the other clients. The clients are bounded in all and per client address; when
// the channel is full, the oldest stream of the address holding the most gives way to a client
// from an address holding fewer. A client with nothing new to send waits (its connection
// suspended) until publish() wakes it.
// Thread-safe: published from one thread, read by the serving threads.
class HttpEventChannel final {
public:
    // Called under the channel's lock; it must only resume the client's connection.
    using Wake = std::function<void()>;
    struct Event {
        std::uint64_t number = 0;
        QByteArray bytes;
    };

    HttpEventChannel(int maxClients, int maxClientsPerAddress)
        : m_maxClients(maxClients)
        , m_maxClientsPerAddress(maxClientsPerAddress) {}
    HttpEventChannel(const HttpEventChannel&) = delete;
    HttpEventChannel& operator=(const HttpEventChannel&) = delete;

    // `bytes` is one whole event in the text/event-stream format ("data: …\n\n"), or a comment.
    void publish(QByteArray bytes);

    // A new client from `address`; 0 when that address has its maximum of clients, or the channel
    // has its maximum and no address holds more than `address` would.
    std::uint64_t subscribe(const QString& address, Wake wake);
    void unsubscribe(std::uint64_t client);

    // The newest event after number `seen` (0: none seen yet). When there is none, `park` is
    // called under the channel's lock: it suspends the client's connection and says so, and the
    // next publish() or wake() calls the client's Wake. Events skipped on the way are counted.
    std::optional<Event> nextOrPark(std::uint64_t client, std::uint64_t seen,
                                    const std::function<bool()>& park);
    // Wakes the client if it is parked (to end it); nothing for a client that is gone.
    void wake(std::uint64_t client);
    // Wakes every parked client.
    void wakeAll();

    int maxClients() const { return m_maxClients; }
    int maxClientsPerAddress() const { return m_maxClientsPerAddress; }
    int clientCount() const;
    std::uint64_t published() const;
    // Streams ended to make room for a client from another address.
    std::uint64_t givenWay() const;
    // Events some client never got because a newer one had come before it could take them.
    std::uint64_t skipped() const;

private:
    struct Client {
        QString address;
        Wake wake;
        bool parked = false;
    };
    void wakeLocked(Client& client);
    bool makeRoomFor(int fromAddress); // under the lock

    const int m_maxClients;
    const int m_maxClientsPerAddress;
    mutable std::mutex m_lock;
    Event m_latest;
    std::uint64_t m_nextClient = 1;
    std::uint64_t m_skipped = 0;
    std::uint64_t m_givenWay = 0;
    std::map<std::uint64_t, Client> m_clients;
    QHash<QString, int> m_perAddress;
};
