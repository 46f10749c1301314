/*
 * Thin wrappers over the Windows and POSIX socket calls that map their error states to the two
 * sentinels kWouldBlock and kFailed. receive and send retry while a call is interrupted by a
 * signal. They cap each request at INT_MAX bytes, so a larger request comes back as a short count
 * and the caller sends or reads again.
 */
#include "http/NativeSocket.h"

#include <algorithm>
#include <climits>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

bool wouldBlock() {
#ifdef _WIN32
    return WSAGetLastError() == WSAEWOULDBLOCK;
#else
    return errno == EAGAIN || errno == EWOULDBLOCK;
#endif
}

// On Windows no error counts as an interruption, so the loops there never retry.
bool interrupted() {
#ifdef _WIN32
    return false;
#else
    return errno == EINTR;
#endif
}

// Both APIs take an int or size_t length; capping keeps a 64-bit size from wrapping, e.g. 3 GiB
// becomes 2147483647 bytes for one call.
int clamp(qint64 size) {
    return int(std::min<qint64>(size, INT_MAX));
}

} // namespace

QHostAddress NativeSocket::peer(qintptr descriptor) {
    sockaddr_storage address{};
#ifdef _WIN32
    int length = sizeof(address);
    const int result =
        ::getpeername(SOCKET(descriptor), reinterpret_cast<sockaddr*>(&address), &length);
#else
    socklen_t length = sizeof(address);
    const int result =
        ::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&address), &length);
#endif
    if (result != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr*>(&address));
}

bool NativeSocket::setNonBlocking(qintptr descriptor) {
#ifdef _WIN32
    u_long yes = 1;
    return ::ioctlsocket(SOCKET(descriptor), FIONBIO, &yes) == 0;
#else
    const int flags = ::fcntl(int(descriptor), F_GETFL);
    return flags >= 0 && ::fcntl(int(descriptor), F_SETFL, flags | O_NONBLOCK) == 0;
#endif
}

qint64 NativeSocket::receive(qintptr descriptor, char* into, qint64 maxBytes) {
    for (;;) {
#ifdef _WIN32
        const int got = ::recv(SOCKET(descriptor), into, clamp(maxBytes), 0);
#else
        const ssize_t got = ::recv(int(descriptor), into, std::size_t(clamp(maxBytes)), 0);
#endif
        // 0 passes through as the end of the stream, not as an error.
        if (got >= 0)
            return qint64(got);
        if (!interrupted())
            return wouldBlock() ? kWouldBlock : kFailed;
    }
}

qint64 NativeSocket::send(qintptr descriptor, const char* from, qint64 size) {
    for (;;) {
#ifdef _WIN32
        const int sent = ::send(SOCKET(descriptor), from, clamp(size), 0);
#else
        // MSG_NOSIGNAL turns a write to a closed peer into an error return, here kFailed, instead
        // of SIGPIPE.
        const ssize_t sent = ::send(int(descriptor), from, std::size_t(clamp(size)), MSG_NOSIGNAL);
#endif
        if (sent >= 0)
            return qint64(sent);
        if (!interrupted())
            return wouldBlock() ? kWouldBlock : kFailed;
    }
}

void NativeSocket::close(qintptr descriptor) {
#ifdef _WIN32
    ::closesocket(SOCKET(descriptor));
#else
    ::close(int(descriptor));
#endif
}
