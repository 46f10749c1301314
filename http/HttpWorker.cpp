/*
 * Takes accepted socket descriptors, makes each non-blocking and wraps it in an HttpConnection
 * this worker parents, keeping the live ones in a set. A connection leaves the set through its
 * closed signal, which lowers the shared open count and calls ended. It can also leave through
 * shutdown, which deletes every remaining one and lowers the count without calling ended.
 */
#include "http/HttpWorker.h"

#include "http/HttpConnection.h"
#include "http/NativeSocket.h"

HttpWorker::HttpWorker(HttpService& service, const HttpLimits& limits, std::atomic<int>& open,
                       std::function<void()> ended)
    : m_service(service)
    , m_limits(limits)
    , m_open(open)
    , m_ended(std::move(ended)) {}

HttpWorker::~HttpWorker() {
    shutdown();
}

void HttpWorker::adopt(qintptr descriptor, const QString& peer) {
    if (!NativeSocket::setNonBlocking(descriptor)) {
        NativeSocket::close(descriptor);
        // The caller has already counted this descriptor in m_open, so a refused one gives its
        // place back.
        --m_open;
        m_ended();
        return;
    }
    auto* connection = new HttpConnection(descriptor, peer, m_service, m_limits, this);
    connect(connection, &HttpConnection::closed, this, &HttpWorker::connectionClosed);
    m_connections.insert(connection);
}

void HttpWorker::shutdown() {
    const QSet<HttpConnection*> open = std::exchange(m_connections, {});
    for (HttpConnection* connection : open) {
        disconnect(connection, nullptr, this, nullptr);
        delete connection; // tells a response under way that the server stopped
        --m_open;
    }
}

qint64 HttpWorker::bufferedBytes() const {
    qint64 total = 0;
    for (const HttpConnection* connection : m_connections)
        total += connection->bufferedBytes();
    return total;
}

void HttpWorker::connectionClosed(HttpConnection* connection) {
    // A connection already taken out by shutdown or an earlier signal is ignored, so the count
    // drops once.
    if (!m_connections.remove(connection))
        return;
    connection->deleteLater();
    --m_open;
    m_ended();
}
