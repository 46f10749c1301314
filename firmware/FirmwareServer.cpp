#include "firmware/FirmwareServer.h"

#include <QFile>
#include <QMutexLocker>
#include <cerrno>
#include <cstring>
#include <httplib.h>

namespace {

constexpr int kTimeoutSeconds = 5;

// "::ffff:192.168.1.20", as a dual-stack socket reports an IPv4 client, is that IPv4 address.
QString ClientAddress(const std::string& remote) {
    const QHostAddress address(QString::fromStdString(remote));
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4).toString() : address.toString();
}

} // namespace

FirmwareServer::FirmwareServer(ImagePath imagePath, QObject* parent)
    : QObject(parent)
    , m_imagePath(std::move(imagePath)) {}

FirmwareServer::~FirmwareServer() {
    stop();
}

bool FirmwareServer::isListening() const {
    return m_server && m_thread.joinable();
}

void FirmwareServer::start(const QHostAddress& address, quint16 port) {
    if (isListening())
        return;
    auto server = std::make_unique<httplib::Server>();
    server->new_task_queue = [] { return new httplib::ThreadPool(kMaxConnections); };
    server->set_keep_alive_max_count(1); // one response per connection, then it is closed
    server->set_read_timeout(kTimeoutSeconds, 0);
    server->set_write_timeout(kTimeoutSeconds, 0);
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    server->Get(".*", handler); // HEAD is answered by the GET route, without the body
    server->Post(".*", handler);

    // The wildcard address takes IPv6 too where the system has it.
    QStringList hosts;
    if (address == QHostAddress::Any)
        hosts << QStringLiteral("::") << QStringLiteral("0.0.0.0");
    else
        hosts << address.toString();
    QString cause;
    bool bound = false;
    int boundPort = -1;
    for (const QString& host : hosts) {
        errno = 0;
        boundPort = port == 0 ? server->bind_to_any_port(host.toStdString())
                              : (server->bind_to_port(host.toStdString(), port) ? port : -1);
        if (boundPort > 0) {
            bound = true;
            break;
        }
        cause = QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EADDRINUSE));
    }
    if (!bound)
        throw StartError(QStringLiteral("Impossibile aprire la porta HTTP %1: %2")
                             .arg(port)
                             .arg(cause)
                             .toStdString());
    m_server = std::move(server);
    m_port = quint16(boundPort);
    m_thread = std::thread([server = m_server.get()] { server->listen_after_bind(); });
}

void FirmwareServer::stop() {
    if (!m_server)
        return;
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

void FirmwareServer::setAllowedClients(const QStringList& addresses) {
    QMutexLocker lock(&m_clientsLock);
    m_allowed = QSet<QString>(addresses.begin(), addresses.end());
}

bool FirmwareServer::isAllowed(const QString& address) const {
    QMutexLocker lock(&m_clientsLock);
    return m_allowed.contains(address);
}

void FirmwareServer::handle(const httplib::Request& request, httplib::Response& response) {
    const QString client = ClientAddress(request.remote_addr);
    Q_EMIT logLine(QStringLiteral("IP remoto -> ") + client);
    if (!isAllowed(client)) {
        // Only the device may have the image.
        response.status = 403;
        Q_EMIT logLine(QStringLiteral("Richiesta firmware rifiutata: ") + client);
        return;
    }
    Q_EMIT logLine(QStringLiteral("Richiesta firmware"));

    // Opened anew for each request, so an image replaced between two requests is served new.
    auto file = std::make_shared<QFile>(m_imagePath ? m_imagePath() : QString());
    if (!file->exists()) {
        // Not an empty 200: the device would flash a zero-byte image.
        response.status = 404;
        Q_EMIT logLine(QStringLiteral("Errore -> FILE NOT FOUND"));
        return;
    }
    if (!file->open(QIODevice::ReadOnly)) {
        response.status = 500;
        Q_EMIT logLine(QStringLiteral("Errore -> ") + file->errorString());
        return;
    }
    const qint64 size = file->size();
    response.status = 200;
    if (size == 0) {
        response.set_content(std::string(), "application/octet-stream");
        Q_EMIT logLine(QStringLiteral("Finito!"));
        return;
    }
    auto failure = std::make_shared<QString>();
    response.set_content_provider(
        std::size_t(size), "application/octet-stream",
        [file, failure](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            QByteArray chunk(qMin<qint64>(qint64(length), kChunk), Qt::Uninitialized);
            if (!file->seek(qint64(offset))) {
                *failure = file->errorString();
                return false;
            }
            const qint64 read = file->read(chunk.data(), chunk.size());
            if (read <= 0) {
                *failure = read < 0 ? file->errorString()
                                    : QStringLiteral("il file si è accorciato durante l'invio");
                return false;
            }
            if (!sink.write(chunk.constData(), std::size_t(read))) {
                *failure = QStringLiteral("connessione chiusa dal client");
                return false;
            }
            return true;
        },
        [this, file, failure](bool success) {
            file->close();
            if (success)
                Q_EMIT logLine(QStringLiteral("Finito!"));
            else
                Q_EMIT logLine(
                    QStringLiteral("Errore -> ") +
                    (failure->isEmpty() ? QStringLiteral("invio interrotto") : *failure));
        });
}
