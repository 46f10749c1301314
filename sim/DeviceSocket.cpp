/*
 * Wraps one QUdpSocket. Incoming datagrams are drained on readyRead and passed on with the sender
 * turned into plain IPv4. Replies go out through the same socket, so they leave from the bound
 * port. A send failure is signalled only when its reason differs from the last one.
 */
#include "sim/DeviceSocket.h"

#include <QNetworkDatagram>

DeviceSocket::DeviceSocket(QObject* parent)
    : QObject(parent) {
    connect(&m_socket, &QUdpSocket::readyRead, this, &DeviceSocket::readPending);
}

bool DeviceSocket::bind(const QHostAddress& address, quint16 port, QString* error) {
    if (m_socket.bind(address, port))
        return true;
    if (error)
        *error = m_socket.errorString();
    return false;
}

quint16 DeviceSocket::localPort() const {
    return m_socket.localPort();
}

void DeviceSocket::send(const QByteArray& data, const QHostAddress& address, quint16 port) {
    // A success forgets the last reason, so the same failure is reported again once any datagram
    // has got through in between.
    if (m_socket.writeDatagram(data, address, port) >= 0) {
        m_lastSendError.clear();
        return;
    }
    const QString reason = m_socket.errorString();
    if (reason != m_lastSendError) {
        m_lastSendError = reason;
        Q_EMIT sendFailed(reason);
    }
}

void DeviceSocket::readPending() {
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram(kReadLimit);
        if (!datagram.isValid())
            break;
        // A dual-stack socket reports IPv4 senders as mapped IPv6; the device speaks IPv4 only.
        QHostAddress sender = datagram.senderAddress();
        bool isIpv4 = false;
        const quint32 ipv4 = sender.toIPv4Address(&isIpv4);
        if (isIpv4)
            sender = QHostAddress(ipv4);
        Q_EMIT datagramReceived(datagram.data(), sender);
    }
}
