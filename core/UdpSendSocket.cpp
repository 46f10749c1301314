/*
 * Holds one IPv4 datagram socket with broadcast allowed, for sending from any thread. The
 * constructor makes the socket, starting Winsock first on Windows. send() builds the target
 * address, calls sendto and throws Failure on every failure. After a successful send it reads back
 * the port the system bound, kept in an atomic because sends may come from several threads.
 */
#include "UdpSendSocket.h"

#include "Failure.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using SocketLength = int;
#else
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
using SocketLength = socklen_t;
#endif

namespace {

constexpr qintptr kNoSocket = -1;

QString LastSocketError() {
#ifdef _WIN32
    return QStringLiteral("errore di rete %1").arg(WSAGetLastError());
#else
    return QString::fromLocal8Bit(std::strerror(errno));
#endif
}

void CloseSocket(qintptr socket) {
#ifdef _WIN32
    closesocket(static_cast<SOCKET>(socket));
#else
    ::close(static_cast<int>(socket));
#endif
}

} // namespace

UdpSendSocket::UdpSendSocket()
    : m_socket(kNoSocket) {
#ifdef _WIN32
    WSADATA data;
    // Each instance starts Winsock and its destructor ends it, so the two calls stay paired.
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
    const auto s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s < 0)
        return; // every send then reports the failure to its caller
    m_socket = static_cast<qintptr>(s);
    // Broadcast is allowed so a send to a broadcast address is not refused.
    int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
}

UdpSendSocket::~UdpSendSocket() {
    if (m_socket != kNoSocket)
        CloseSocket(m_socket);
#ifdef _WIN32
    WSACleanup();
#endif
}

void UdpSendSocket::send(const QByteArray& datagram, const QHostAddress& address, quint16 port) {
    if (m_socket == kNoSocket)
        throw Failure(QStringLiteral("Socket UDP non disponibile"));
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    // Only IPv4 targets: any other address throws before anything is sent.
    if (!isIPv4)
        throw Failure(QStringLiteral("Indirizzo non valido: ") + address.toString());

    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(ipv4);
    const auto sent = ::sendto(m_socket, datagram.constData(), static_cast<int>(datagram.size()), 0,
                               reinterpret_cast<const sockaddr*>(&target),
                               static_cast<SocketLength>(sizeof target));
    if (sent < 0)
        throw Failure(LastSocketError());
    // The system binds the port at the first send, so it is read once after that; two threads
    // reading it together store the same port.
    if (m_localPort.load() == 0) {
        sockaddr_in local{};
        SocketLength length = sizeof local;
        if (::getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) == 0)
            m_localPort.store(ntohs(local.sin_port));
    }
}

quint16 UdpSendSocket::localPort() const {
    return m_localPort.load();
}
