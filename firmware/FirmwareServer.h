#pragma once

#include "http/GuardedHttpServer.h"
#include "http/HttpLimits.h"
#include "http/HttpService.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

// Serves the firmware image over HTTP to the device that asks for it: every GET, HEAD or POST,
// whatever its path and whatever Range it names, is answered with the whole image file (status 200
// and its real length), read in chunks as the device takes them; a missing or empty image gets
// 404. Any other client is closed as it connects, before a byte of it is read, and reported at
// most once per address per refusal window.
//
// Threads: the object lives in the thread that creates it (the UI thread), and start(), stop(),
// isListening(), port(), setLimits() and setIoTimeout() are called there only. The server runs on
// threads of its own (GuardedHttpServer), which touch no QObject of the console and only emit
// logLine(); a receiver living in the UI thread therefore gets each line through a queued
// connection, in the order one request produced them.
class FirmwareServer final : public QObject, private HttpService {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FirmwareServer)

public:
    // Connections served at once; further clients wait in the system's accept queue.
    static constexpr int kMaxConnections = HttpLimits::kDefaultMaxConnections;
    // The most file data one connection holds in memory.
    static constexpr std::size_t kChunkSize = HttpLimits::kDefaultChunkBytes;

    // `imagePath` is asked anew for every request, on the server's threads: it must be thread-safe.
    explicit FirmwareServer(std::function<QString()> imagePath, QObject* parent = nullptr);
    ~FirmwareServer() override;

    // Listens on `address` (QHostAddress::Any: every IPv4 and IPv6 address) and `port` (0: any
    // free port). Does nothing when already listening. Throws FirmwareServerError naming the port
    // and the system's reason when the port cannot be opened.
    void start(const QHostAddress& address, quint16 port);
    // Stops listening and closes every connection at once, whatever the clients do; a download
    // under way is logged as interrupted.
    void stop();
    bool isListening() const { return m_http.isListening(); }
    // The port actually bound, 0 when not listening.
    quint16 port() const { return m_http.port(); }

    // Deadlines and caps per connection; apply from the next start().
    void setLimits(const HttpLimits& limits) { m_http.setLimits(limits); }
    const HttpLimits& limits() const { return m_http.limits(); }
    // How long a download may take nothing before it is dropped (the write-stall timeout, whole
    // seconds, rounded up); applies from the next start(). Default 10 s.
    void setIoTimeout(std::chrono::milliseconds timeout);

    // The IPv4 addresses that may download the image; any other client is refused. Empty: nobody.
    // Thread-safe.
    void setAllowedClients(const QStringList& ipv4Addresses);

    // Connections open now (for tests and measurements).
    int connectionCount() const { return m_http.connectionCount(); }

Q_SIGNALS:
    // One operator-log line; emitted on the server's threads.
    void logLine(const QString& line);

private:
    bool isAllowed(const QHostAddress& peer) const override;
    void refused(const QString& peer, std::uint64_t unreported) override;
    HttpResponse respond(const HttpRequest& request) override;
    HttpResponse image();
    void log(const QString& line) { Q_EMIT logLine(line); }

    std::function<QString()> m_imagePath;

    mutable std::mutex m_allowedLock;
    std::vector<quint32> m_allowedClients; // guarded by m_allowedLock

    GuardedHttpServer m_http; // last: stopped before anything it calls into goes
};
