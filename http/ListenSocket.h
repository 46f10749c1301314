#pragma once

#include <QHostAddress>
#include <QString>

// The listening socket a guarded HTTP server hands to libmicrohttpd, opened here so that a port
// that cannot be opened comes back with the system's reason and port 0 with the port it got.
class ListenSocket final {
public:
    struct Opened {
        int descriptor = -1; // -1 when it failed
        quint16 port = 0;
        QString failure; // the system's reason when it failed
    };

    ListenSocket() = delete;

    // Listens on `address` and `port` (0: any free port), non-blocking and closed on exec.
    // QHostAddress::Any is every IPv4 and IPv6 address, IPv4 alone where the system has no IPv6.
    static Opened open(const QHostAddress& address, quint16 port);
};
