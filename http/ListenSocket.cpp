/*
 * Opens a TCP listening socket with plain system calls and returns either the descriptor with the
 * port actually bound or the system's error text. open chooses IPv4 or IPv6 from the address. Each
 * helper fills a sockaddr and passes it to openOn, which creates, configures, binds and listens in
 * that order.
 */
#include "http/ListenSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// On any failure the descriptor is closed and only failure is set, so descriptor stays -1 and port
// 0.
ListenSocket::Opened openOn(const sockaddr* address, socklen_t length, bool dualStack) {
    ListenSocket::Opened opened;
    const int descriptor =
        ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (descriptor < 0) {
        opened.failure = systemReason(errno);
        return opened;
    }
    const int yes = 1;
    const int no = 0;
    // As most servers do: a port left in TIME_WAIT can be opened again, one another program
    // listens on stays refused.
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // IPV6_V6ONLY is off only for the dual-stack wildcard, so that one socket also takes IPv4
    // clients; a named IPv6 address gets a pure IPv6 socket.
    if (address->sa_family == AF_INET6)
        ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, dualStack ? &no : &yes, sizeof yes);
    if (::bind(descriptor, address, length) != 0 || ::listen(descriptor, SOMAXCONN) != 0) {
        opened.failure = systemReason(errno);
        ::close(descriptor);
        return opened;
    }
    // getsockname reports the port the system chose when 0 was asked for; for a fixed port it
    // gives that same port back.
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    opened.port =
        ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                                          : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    opened.descriptor = descriptor;
    return opened;
}

ListenSocket::Opened openIpv4(quint32 ipv4, quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(ipv4);
    return openOn(reinterpret_cast<const sockaddr*>(&address), sizeof address, false);
}

ListenSocket::Opened openIpv6(const Q_IPV6ADDR& ipv6, quint32 scope, quint16 port, bool dualStack) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    std::memcpy(&address.sin6_addr, &ipv6, sizeof address.sin6_addr);
    address.sin6_scope_id = scope;
    return openOn(reinterpret_cast<const sockaddr*>(&address), sizeof address, dualStack);
}

} // namespace

ListenSocket::Opened ListenSocket::open(const QHostAddress& address, quint16 port) {
    // QHostAddress::Any becomes one dual-stack IPv6 socket; the fallback below tells
    // address-in-use apart by comparing the system's message text.
    if (address == QHostAddress::Any) {
        Opened opened = openIpv6(Q_IPV6ADDR{}, 0, port, true);
        // A system without IPv6 still has every IPv4 address; a busy port stays busy.
        if (opened.descriptor < 0 && opened.failure != systemReason(EADDRINUSE))
            opened = openIpv4(INADDR_ANY, port);
        return opened;
    }
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return openIpv4(address.toIPv4Address(), port);
    // scopeId() converted with toUInt() gives 0 for an address without a numeric scope.
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return openIpv6(address.toIPv6Address(), quint32(address.scopeId().toUInt()), port, false);
    // A null address or one of any other protocol ends here with a fixed failure text and no
    // descriptor.
    Opened invalid;
    invalid.failure = QStringLiteral("indirizzo non valido");
    return invalid;
}
