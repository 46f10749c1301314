#include "core/UdpListener.h"

#include "core/Failure.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QVariant>

namespace {
// A flood must not starve the UI: after this many datagrams the rest waits for the next turn of
// the event loop, where the socket, still readable, notifies again.
constexpr int kBatch = 64;
} // namespace

UdpListener::UdpListener(Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_socket(this) {
    m_socket.setProxy(QNetworkProxy::NoProxy);
    connect(&m_socket, &QUdpSocket::readyRead, this, &UdpListener::drain);
}

void UdpListener::listen(quint16 port, QAbstractSocket::BindMode mode) {
    if (!m_socket.bind(QHostAddress::AnyIPv4, port, mode)) {
        const QString reason = m_socket.errorString();
        throw Failure(
            QStringLiteral("Impossibile aprire la porta UDP %1: %2").arg(port).arg(reason));
    }
    // Room for a burst while the event loop is busy painting; the system caps what it grants.
    m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption,
                             QVariant::fromValue(1024 * 1024));
}

void UdpListener::close() {
    m_socket.close();
}

bool UdpListener::isListening() const {
    return m_socket.state() == QAbstractSocket::BoundState;
}

quint16 UdpListener::port() const {
    return m_socket.localPort();
}

// Qt's UDP socket stays deaf after a readyRead that reads nothing: it marks data as pending, and
// the next notification then only switches itself off until someone reads. So every readyRead
// ends with at least one read, datagrams are read only here (never from a timer, which could take
// what a queued notification announced), and a batch cut short is resumed by the socket itself,
// which is still readable and notifies again at the next turn of the event loop.
void UdpListener::drain() {
    int handled = 0;
    bool readAny = false;
    while (handled < kBatch && isListening() && m_socket.hasPendingDatagrams()) {
        readAny = true;
        const qint64 size = m_socket.pendingDatagramSize();
        if (size > kReceiveBuffer) {
            m_socket.readDatagram(nullptr, 0); // too long: dropped unseen
            continue;
        }
        const QNetworkDatagram datagram = m_socket.receiveDatagram(kReceiveBuffer);
        ++handled;
        try {
            m_handler(datagram.data(), datagram.senderAddress(),
                      static_cast<quint16>(datagram.senderPort()));
        } catch (const std::exception& e) {
            // A failure ends the handling of that datagram only; the listener goes on.
            qWarning("Datagram on port %u not handled: %s", m_socket.localPort(), e.what());
        } catch (...) {
            qWarning("Datagram on port %u not handled", m_socket.localPort());
        }
    }
    // Nothing was there after all (a datagram the system dropped after announcing it): an empty
    // read clears the socket's pending mark so that it notifies again.
    if (!readAny && isListening())
        m_socket.readDatagram(nullptr, 0);
}
