/*
 * Binds a UDP socket to a loopback port the system picks, with the receive buffer set before bind.
 * A thread then polls it and drains up to 64 datagrams per recvmmsg call, adding those whose first
 * byte is '#' to an atomic count. The destructor sets the stop flag, which the thread sees within
 * one 50 ms poll, then joins it and closes the socket.
 */
#include "bench/BareReceiver.h"

#include <arpa/inet.h>
#include <array>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int kBatch = 64;
constexpr int kDatagramBuffer = 2048;
} // namespace

BareReceiver::BareReceiver(int receiveBuffer) {
    m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(local);
    if (m_socket < 0 ||
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer)) != 0 ||
        ::bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        throw std::runtime_error("no UDP socket for the bare receiver");
    // Port 0 was bound, so the system's choice is read back through getsockname.
    m_port = ntohs(local.sin_port);
    m_thread = std::thread([this] { loop(); });
}

BareReceiver::~BareReceiver() {
    m_stop = true;
    m_thread.join();
    ::close(m_socket);
}

void BareReceiver::loop() {
    std::vector<std::array<char, kDatagramBuffer>> buffers(kBatch);
    iovec pieces[kBatch];
    mmsghdr headers[kBatch];
    for (int i = 0; i < kBatch; ++i)
        pieces[i] = {buffers[i].data(), kDatagramBuffer};
    while (!m_stop) {
        pollfd ready{m_socket, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0)
            continue; // woken now and then to see whether to stop
        for (int i = 0; i < kBatch; ++i) {
            // recvmmsg writes into the headers, so they are rebuilt before each call.
            headers[i] = {};
            headers[i].msg_hdr.msg_iov = &pieces[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        // On error the count is -1 and the loop below does nothing.
        const int count = ::recvmmsg(m_socket, headers, kBatch, MSG_DONTWAIT, nullptr);
        quint64 status = 0;
        for (int i = 0; i < count; ++i)
            status += headers[i].msg_len > 0 && buffers[i][0] == '#';
        m_received += status;
    }
}

quint64 BareReceiver::settle(std::chrono::milliseconds quiet) const {
    quint64 seen = received();
    for (;;) {
        std::this_thread::sleep_for(quiet);
        const quint64 now = received();
        // Counts read as 10, 40, 40 return 40 after two sleeps; there is no deadline, so it waits
        // as long as datagrams keep arriving.
        if (now == seen)
            return now;
        seen = now;
    }
}
