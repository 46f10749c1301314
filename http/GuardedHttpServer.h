#pragma once

#include "http/HttpLimits.h"

#include <QHostAddress>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class HttpListener;
class HttpService;
class HttpWorker;

// A small HTTP/1.1 server hardened for a local network where anyone may connect: a peer the
// service does not allow is closed as it is accepted, before a byte of it is read, and reported
// at most once per address per window; a request must arrive whole within a deadline and a size
// cap; a client that stops reading is dropped; each connection serves one response and closes.
// The gate runs on a thread of its own and the connections on a few serving threads, each with
// its event loop, so nothing a client does reaches the caller's thread and stop() returns
// promptly whatever the clients do.
//
// start(), stop(), isListening(), port(), setLimits() and the measurements are called from the
// thread that owns the object. The service is called on the server's threads, one request at a
// time per connection but on several threads at once.
class GuardedHttpServer final {
public:
    explicit GuardedHttpServer(HttpService& service);
    ~GuardedHttpServer();
    GuardedHttpServer(const GuardedHttpServer&) = delete;
    GuardedHttpServer& operator=(const GuardedHttpServer&) = delete;

    // Applies from the next start().
    void setLimits(const HttpLimits& limits) { m_limits = limits; }
    const HttpLimits& limits() const { return m_limits; }

    // Listens on `address` (QHostAddress::Any: every IPv4 and IPv6 address) and `port` (0: any
    // free port). Nothing when listening (or already listening), otherwise the system's reason.
    std::optional<QString> start(const QHostAddress& address, quint16 port);
    // Closes every connection at once and ends the threads.
    void stop();
    bool isListening() const { return m_listener != nullptr; }
    quint16 port() const { return m_port; }

    // Request and response bytes the open connections hold; asks each serving thread and waits.
    qint64 bufferedBytes() const;
    int connectionCount() const { return m_open; }

private:
    struct Worker {
        QThread thread;
        HttpWorker* worker = nullptr;
    };

    HttpService& m_service;
    HttpLimits m_limits;
    QThread m_gateThread;
    HttpListener* m_listener = nullptr; // lives on m_gateThread while listening
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::atomic<int> m_open{0};
    quint16 m_port = 0;
};
