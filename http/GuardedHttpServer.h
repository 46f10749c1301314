#pragma once

#include "core/RefusalLog.h"
#include "http/HttpLimits.h"

#include <QHostAddress>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class HttpConnectionWatch;
class HttpEventChannel;
class HttpService;
struct MHD_Daemon;

// An HTTP/1.1 server for a local network where anyone may connect, on GNU libmicrohttpd: a peer
// the service does not allow is closed by the library's accept policy, before a byte of it is
// read, and reported at most once per address per window; the connections are bounded in all
// and per client address; each has a fixed memory for its request head; a request must arrive
// whole within a deadline however steadily it trickles, and be well formed (what the library
// lets through is checked here, HttpRequestCheck); a client that stops reading is dropped; each
// connection serves one response and closes; event streams wait suspended between events.
// The library's threads (one epoll loop each) serve the connections, so nothing a client does
// reaches the caller's thread, and stop() returns promptly whatever the clients do.
//
// start(), stop(), isListening(), port() and setLimits() are called from the thread that owns the
// object. The service is called on the server's threads, several at once.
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
    bool isListening() const { return m_daemon != nullptr; }
    quint16 port() const { return m_port; }
    // Connections open now. Any thread.
    int connectionCount() const;

private:
    struct Callbacks; // libmicrohttpd's callbacks, which reach into the members below
    friend struct Callbacks;

    // A channel some stream follows, to be woken when the server stops.
    void remember(const std::shared_ptr<HttpEventChannel>& channel);

    HttpService& m_service;
    HttpLimits m_limits;
    HttpLimits m_running; // the limits of the running server
    MHD_Daemon* m_daemon = nullptr;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::unique_ptr<HttpConnectionWatch> m_watch;
    std::mutex m_refusalLock;
    std::unique_ptr<RefusalLog> m_refusals; // guarded by m_refusalLock
    std::mutex m_channelsLock;
    std::vector<std::weak_ptr<HttpEventChannel>> m_channels; // streamed since start()
};
