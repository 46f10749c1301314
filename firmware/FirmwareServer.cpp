#include "firmware/FirmwareServer.h"

#include "firmware/ConnectionPool.h"
#include "firmware/FirmwareServerError.h"
#include "firmware/ImageStream.h"

#include <algorithm>
#include <cerrno>
#include <httplib.h>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace {

const std::string kContentType = "application/octet-stream";
// The device sends its request as soon as it has connected. A connection silent for longer is let
// go, so it cannot hold stop(), and with it the console's exit, for a whole I/O timeout.
constexpr time_t kRequestWaitSeconds = 2;

// What one download shares between its content provider and its end.
struct Download {
    Download(const QString& path, bool head)
        : image(path, FirmwareServer::kChunkSize)
        , head(head) {}

    ImageStream image;
    bool head;
    std::uint64_t sent = 0;
    bool reachedEnd = false; // the last byte asked for was handed over
    QString failure;         // why the provider gave up, empty when the client did
};

int lastSocketError() {
#ifdef _WIN32
    return WSAGetLastError();
#else
    return errno;
#endif
}

void clearSocketError() {
#ifdef _WIN32
    WSASetLastError(0);
#else
    errno = 0;
#endif
}

QString systemReason(int error) {
    if (error == 0)
        return QStringLiteral("indirizzo non valido");
    return QString::fromLocal8Bit(std::system_category().message(error));
}

// One listener per port: the library's default would let a second server share it silently.
void exclusivePortOptions(socket_t socket) {
    int yes = 1;
#ifdef _WIN32
    setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof(yes));
#else
    // Rebinding over connections still in TIME_WAIT, never over a live listener.
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
#endif
}

// The library listens with a backlog of 5: more clients connecting at once would have their
// attempts dropped and retried only a second later. Widened once bound.
class WideBacklogServer final : public httplib::Server {
public:
    void widenBacklog() { ::listen(svr_sock_.load(), FirmwareServer::kMaxConnections); }
};

// Binds and returns the bound port, or -1 with the system's error code in `error`.
int bindTo(httplib::Server& server, const std::string& host, quint16 port, int& error) {
    clearSocketError();
    const int bound =
        port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    error = bound < 0 ? lastSocketError() : 0;
    return bound;
}

// The client as the operator reads it: an IPv4 client of a dual-stack socket as plain IPv4.
QHostAddress clientAddress(const std::string& remote) {
    const QHostAddress address(QString::fromStdString(remote));
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4) : address;
}

} // namespace

FirmwareServer::FirmwareServer(std::function<QString()> imagePath, QObject* parent)
    : QObject(parent)
    , m_imagePath(std::move(imagePath)) {}

FirmwareServer::~FirmwareServer() {
    stop();
}

void FirmwareServer::setIoTimeout(std::chrono::milliseconds timeout) {
    m_ioTimeout = std::max(timeout, std::chrono::milliseconds(1));
}

void FirmwareServer::setAllowedClients(const QStringList& ipv4Addresses) {
    std::vector<quint32> allowed;
    for (const QString& text : ipv4Addresses) {
        bool isIpv4 = false;
        const quint32 address = QHostAddress(text.trimmed()).toIPv4Address(&isIpv4);
        if (isIpv4)
            allowed.push_back(address);
    }
    std::lock_guard lock(m_allowedLock);
    m_allowedClients = std::move(allowed);
}

bool FirmwareServer::isAllowed(const QHostAddress& client) const {
    bool isIpv4 = false;
    const quint32 address = client.toIPv4Address(&isIpv4);
    if (!isIpv4)
        return false;
    std::lock_guard lock(m_allowedLock);
    return std::find(m_allowedClients.begin(), m_allowedClients.end(), address) !=
           m_allowedClients.end();
}

bool FirmwareServer::isListening() const {
    return m_server && !m_listenEnded;
}

void FirmwareServer::start(const QHostAddress& address, quint16 port) {
    if (isListening())
        return;
    stop(); // a listener that ended by itself still has its thread to collect

    auto server = std::make_unique<WideBacklogServer>();
    configure(*server);
    int error = 0;
    int bound = -1;
    if (address.isNull() || address == QHostAddress::Any) {
        // Every address, IPv6 where the system has it; IPv4 alone otherwise.
        bound = bindTo(*server, "::", port, error);
        if (bound < 0)
            bound = bindTo(*server, "0.0.0.0", port, error);
    } else {
        bound = bindTo(*server, address.toString().toStdString(), port, error);
    }
    if (bound < 0)
        throw FirmwareServerError(QStringLiteral("Impossibile aprire la porta HTTP %1: %2")
                                      .arg(port)
                                      .arg(systemReason(error)));

    server->widenBacklog();
    m_server = std::move(server);
    m_port = static_cast<quint16>(bound);
    m_stopping = false;
    m_listenEnded = false;
    m_listenThread = std::thread([this, server = m_server.get()] {
        server->listen_after_bind();
        m_listenEnded = true;
    });
    // The library ignores a stop request that comes before its loop runs: wait for the loop.
    while (!m_server->is_running() && !m_listenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FirmwareServer::stop() {
    if (!m_server)
        return;
    m_stopping = true;
    m_server->stop();
    if (m_listenThread.joinable())
        m_listenThread.join();
    m_server.reset();
    m_port = 0;
}

void FirmwareServer::configure(httplib::Server& server) {
    using namespace std::chrono;
    server.new_task_queue = [] { return new ConnectionPool(kMaxConnections); };
    server.set_socket_options(exclusivePortOptions);
    server.set_keep_alive_max_count(1); // one response per connection, then close
    server.set_keep_alive_timeout(
        std::clamp<time_t>(ceil<seconds>(m_ioTimeout).count(), 1, kRequestWaitSeconds));
    server.set_read_timeout(m_ioTimeout);
    server.set_write_timeout(m_ioTimeout);
    server.set_payload_max_length(kChunkSize);
    // GET and HEAD before routing, so every path is served without matching it to a pattern.
    server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            if (request.method != "GET" && request.method != "HEAD")
                return httplib::Server::HandlerResponse::Unhandled;
            serve(request, response);
            return httplib::Server::HandlerResponse::Handled;
        });
    // POST through a route, so its body (at most a chunk) is read first: closing on unread data
    // would reset the connection under the response. The path is at most the library's URI limit.
    server.Post("[\\s\\S]*", [this](const httplib::Request& request, httplib::Response& response) {
        serve(request, response);
    });
}

void FirmwareServer::serve(const httplib::Request& request, httplib::Response& response) {
    const QHostAddress client = clientAddress(request.remote_addr);
    const QString clientText = client.toString();
    log(QStringLiteral("IP remoto -> ") + clientText);
    if (!isAllowed(client)) {
        // Only the device may take the image.
        response.status = 403;
        log(QStringLiteral("Richiesta firmware rifiutata: ") + clientText);
        return;
    }
    log(QStringLiteral("Richiesta firmware"));
    try {
        serveImage(request, response);
    } catch (const std::exception& failure) {
        response = httplib::Response();
        response.status = 500;
        log(QStringLiteral("Errore -> ") + QString::fromLocal8Bit(failure.what()));
    }
}

void FirmwareServer::serveImage(const httplib::Request& request, httplib::Response& response) {
    const QString path = m_imagePath();
    auto download = std::make_shared<Download>(path, request.method == "HEAD");
    switch (download->image.state()) {
    case ImageStream::State::Missing:
        // Never an empty 200: the device would flash a zero-byte image.
        response.status = 404;
        log(QStringLiteral("Errore -> FILE NOT FOUND"));
        return;
    case ImageStream::State::Unreadable:
        response.status = 500;
        log(QStringLiteral("Errore -> Impossibile aprire il file ") + path);
        return;
    case ImageStream::State::Open:
        break;
    }

    response.status = 200;
    if (download->image.size() == 0) {
        // Nothing to stream: the library sends Content-Length 0 for an empty body.
        response.set_content(std::string(), kContentType);
        log(QStringLiteral("Finito!"));
        return;
    }
    const auto provide = [this, download](size_t offset, size_t length, httplib::DataSink& sink) {
        if (m_stopping) {
            download->failure = QStringLiteral("Server arrestato durante l'invio");
            return false;
        }
        const std::size_t read = download->image.read(offset, length);
        if (read == 0) {
            download->failure = QStringLiteral("Lettura del file non riuscita");
            return false;
        }
        if (!sink.write(download->image.data(), read))
            return false;
        download->sent += read;
        download->reachedEnd = read == length; // `length` is what remains to be sent
        return true;
    };
    // Runs when the response has gone out or was abandoned; a HEAD never asks for content. The
    // library also reports success when it stops mid-body for a shutdown: the end must be reached.
    const auto finish = [this, download](bool success) {
        if (download->head || (success && download->reachedEnd)) {
            log(QStringLiteral("Finito!"));
            return;
        }
        QString reason = download->failure;
        if (reason.isEmpty())
            reason = m_stopping ? QStringLiteral("Server arrestato durante l'invio")
                                : QStringLiteral("il client ha chiuso la connessione o non "
                                                 "riceve più");
        log(QStringLiteral("Errore -> Invio interrotto dopo %1 di %2 byte: %3")
                .arg(download->sent)
                .arg(download->image.size())
                .arg(reason));
    };
    response.set_content_provider(static_cast<size_t>(download->image.size()), kContentType,
                                  provide, finish);
}
