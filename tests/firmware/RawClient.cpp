/*
 * Opens a blocking IPv4 TCP connection to loopback with a small receive buffer and a 5 s receive
 * timeout. If the socket or the connect fails, m_socket is left at -1, after which send and
 * receiveSome return false.
 */
#include "RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

RawClient::RawClient(quint16 port) {
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_socket < 0)
        return;
    // Set before connecting, so the window the server sees stays small.
    int small = 4096;
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    timeval timeout{5, 0};
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&server), sizeof(server)) != 0)
        close();
}

RawClient::~RawClient() {
    close();
}

bool RawClient::send(const std::string& request) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and a partial send counts as failure.
    return connected() && ::send(m_socket, request.data(), request.size(), MSG_NOSIGNAL) ==
                              static_cast<ssize_t>(request.size());
}

bool RawClient::receiveSome() {
    char buffer[1024];
    return connected() && ::recv(m_socket, buffer, sizeof(buffer), 0) > 0;
}

void RawClient::close() {
    if (m_socket >= 0)
        ::close(m_socket);
    // Resetting to -1 lets the destructor call close again after an explicit close without
    // touching the descriptor twice.
    m_socket = -1;
}
