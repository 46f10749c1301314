#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// Serves the firmware image over HTTP to the device that asks for it: every GET, HEAD or POST,
// whatever its path, is answered with the whole image file, streamed in chunks.
//
// Threads: the object lives in the thread that creates it (the UI thread), and start(), stop(),
// isListening(), port() and setIoTimeout() are called there only. The server accepts connections
// on a thread of its own and serves them on a fixed pool of worker threads, which touch no QObject
// and only emit logLine(); a receiver living in the UI thread therefore gets each line through a
// queued connection, in the order one request produced them.
class FirmwareServer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FirmwareServer)

public:
    // Connections served at once; further clients wait in the system's accept queue.
    static constexpr int kMaxConnections = 32;
    // The most file data one connection holds in memory.
    static constexpr std::size_t kChunkSize = 64 * 1024;

    // `imagePath` is asked anew for every request, on a server thread: it must be thread-safe.
    explicit FirmwareServer(std::function<QString()> imagePath, QObject* parent = nullptr);
    ~FirmwareServer() override;

    // Listens on `address` (QHostAddress::Any: every IPv4 and IPv6 address) and `port` (0: any
    // free port). Does nothing when already listening. Throws FirmwareServerError naming the port
    // and the system's reason when the port cannot be opened.
    void start(const QHostAddress& address, quint16 port);
    // Stops listening and waits for the server's threads. A client that stalls mid-download holds
    // it back at most one I/O timeout.
    void stop();
    bool isListening() const;
    // The port actually bound, 0 when not listening.
    quint16 port() const { return m_port; }

    // How long a connection may stay silent (request not arriving, response not being taken)
    // before it is dropped, waiting at most 2 s for a request to begin; applies from the next
    // start(). Default 10 s.
    void setIoTimeout(std::chrono::milliseconds timeout);

    // The IPv4 addresses that may download the image; any other client is refused. Empty: nobody.
    // Thread-safe.
    void setAllowedClients(const QStringList& ipv4Addresses);

Q_SIGNALS:
    // One operator-log line; emitted on the server's threads.
    void logLine(const QString& line);

private:
    void configure(httplib::Server& server);
    void serve(const httplib::Request& request, httplib::Response& response);
    void serveImage(const httplib::Request& request, httplib::Response& response);
    bool isAllowed(const QHostAddress& client) const;
    void log(const QString& line) { Q_EMIT logLine(line); }

    std::function<QString()> m_imagePath;
    std::chrono::milliseconds m_ioTimeout{std::chrono::seconds(10)};

    mutable std::mutex m_allowedLock;
    std::vector<quint32> m_allowedClients; // guarded by m_allowedLock

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_listenThread;
    std::atomic<bool> m_listenEnded{false};
    std::atomic<bool> m_stopping{false}; // makes downloads in progress give up at their next chunk
    quint16 m_port = 0;
};
