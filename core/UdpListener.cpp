#include "UdpListener.h"

#include "Failure.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QVariant>

namespace {
// A flood must not starve the UI: after this many datagrams the rest waits for the next turn of
// the event loop.
constexpr int kBatch = 64;
} // namespace

UdpListener::UdpListener(Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_socket(this) {
    connect(&m_socket, &QUdpSocket::readyRead, this, &UdpListener::drain);
}

void UdpListener::listen(quint16 port, QAbstractSocket::BindMode mode) {
    if (!m_socket.bind(QHostAddress::AnyIPv4, port, mode)) {
        const QString reason = m_socket.errorString();
        throw Failure(
            QStringLiteral("Impossibile aprire la porta UDP %1: %2").arg(port).arg(reason));
    }
    m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption,
                             QVariant::fromValue(int(kReceiveBuffer * 8)));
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

void UdpListener::drain() {
    m_drainScheduled = false;
    if (m_busy)
        return; // a handler further down the stack is still running; it drains when it returns
    m_busy = true;
    int handled = 0;
    while (isListening() && m_socket.hasPendingDatagrams() && handled < kBatch) {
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
    m_busy = false;
    if (isListening() && m_socket.hasPendingDatagrams() && !m_drainScheduled) {
        m_drainScheduled = true;
        QTimer::singleShot(0, this, &UdpListener::drain);
    }
}
