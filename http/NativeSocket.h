#pragma once

#include <QHostAddress>
#include <QtGlobal>

// The few system calls a guarded HTTP server makes on an accepted socket itself: no Qt socket
// object stands between the file and the network, so each chunk is copied once, and nothing is
// read from a client before the gate has looked at its address.
class NativeSocket final {
public:
    NativeSocket() = delete;

    static constexpr qint64 kWouldBlock = -1; // nothing to read, or no room to write, right now
    static constexpr qint64 kFailed = -2;     // the connection is broken

    // The connected peer's address; a null address when the system cannot tell.
    static QHostAddress peer(qintptr descriptor);
    static bool setNonBlocking(qintptr descriptor);
    // Bytes read, 0 at the end of the stream, kWouldBlock or kFailed.
    static qint64 receive(qintptr descriptor, char* into, qint64 maxBytes);
    // Bytes handed to the system, kWouldBlock or kFailed; never raises a signal.
    static qint64 send(qintptr descriptor, const char* from, qint64 size);
    // Closes the socket at once.
    static void close(qintptr descriptor);
};
