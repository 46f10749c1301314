#include "tests/support/RawConnection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

RawConnection::RawConnection(quint16 port, const char* source, int receiveBuffer)
    : m_socket(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (m_socket < 0)
        return;
    // Set before connect so the smaller buffer applies to the window offered while the connection
    // opens, not only after it.
    if (receiveBuffer > 0)
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    // A server that never answers fails the test instead of hanging it.
    const timeval timeout{10, 0};
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    // The port stays zero, so only the source address is fixed and the system picks a free port
    // for it.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The && skips connect when bind fails. On any failure the socket stays open until close, but
    // every I/O call refuses it.
    m_connected =
        ::bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0 &&
        ::connect(m_socket, reinterpret_cast<const sockaddr*>(&server), sizeof(server)) == 0;
}

RawConnection::~RawConnection() {
    close();
}

bool RawConnection::send(const std::string& bytes) {
    // A server that is gone is a failed send, not a signal.
    return m_connected && ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                              static_cast<ssize_t>(bytes.size());
}

// The string starts at `most` bytes and is cut to what arrived, so 120 bytes into a 4096 buffer
// gives a 120-byte string. An error, the timeout and end of stream (-1 or 0) all give an empty
// string.
std::string RawConnection::receive(std::size_t most) {
    std::string bytes(most, '\0');
    const ssize_t got = m_connected ? ::recv(m_socket, bytes.data(), most, 0) : -1;
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

// Stops at the first empty piece, so a server that keeps the connection open costs the full 10 s
// receive timeout before this returns.
std::string RawConnection::receiveAll() {
    std::string all;
    for (std::string piece = receive(); !piece.empty(); piece = receive())
        all += piece;
    return all;
}

bool RawConnection::closedWithin(std::chrono::milliseconds wait, std::string* received) {
    if (!m_connected)
        return false;
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd readable{m_socket, POLLIN, 0};
        // A passed deadline, a poll timeout or a poll error all mean no close was seen in time.
        if (left.count() <= 0 || ::poll(&readable, 1, int(left.count())) <= 0)
            return false;
        char buffer[4096];
        // MSG_DONTWAIT keeps a wake-up with nothing to read from blocking. EAGAIN, EWOULDBLOCK and
        // EINTR go round the loop again.
        const ssize_t got = ::recv(m_socket, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return true;
        if (got > 0 && received)
            received->append(buffer, static_cast<std::size_t>(got));
    }
}

// Safe to call twice: the descriptor is closed only while it is non-negative and is then set to
// -1.
void RawConnection::close() {
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_connected = false;
}
