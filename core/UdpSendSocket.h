#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <atomic>

// An IPv4 UDP socket used only to send, safe to call from any thread: Qt sockets belong to the
// thread that made them, while commands leave from the UI thread and from worker threads alike.
// Broadcast is enabled; the local port is chosen by the system.
class UdpSendSocket final {
public:
    UdpSendSocket();
    ~UdpSendSocket();
    UdpSendSocket(const UdpSendSocket&) = delete;
    UdpSendSocket& operator=(const UdpSendSocket&) = delete;

    // Sends one datagram; throws Failure with the system's reason when it cannot.
    void send(const QByteArray& datagram, const QHostAddress& address, quint16 port);

    // The local port the system gave the socket at its first send; 0 before.
    quint16 localPort() const;

private:
    qintptr m_socket;
    std::atomic<quint16> m_localPort{0}; // fixed by the system at the first send
};
