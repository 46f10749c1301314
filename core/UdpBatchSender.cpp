#include "core/UdpBatchSender.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

UdpBatchSender::UdpBatchSender(QHostAddress address, quint16 port)
    : m_descriptor(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0))
    , m_address(std::move(address))
    , m_port(port) {
    m_queue.reserve(kBatch);
    if (m_descriptor < 0)
        m_lastError = QString::fromLocal8Bit(::strerror(errno));
}

UdpBatchSender::~UdpBatchSender() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void UdpBatchSender::queue(const QByteArray& datagram) {
    m_queue.push_back(datagram);
    if (int(m_queue.size()) >= kBatch)
        flush();
}

int UdpBatchSender::flush() {
    if (m_queue.empty())
        return 0;
    const int count = int(m_queue.size());
    if (m_descriptor < 0) {
        m_queue.clear();
        return count;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_port);
    to.sin_addr.s_addr = htonl(m_address.toIPv4Address());
    std::array<iovec, kBatch> pieces{};
    std::array<mmsghdr, kBatch> headers{};
    for (int i = 0; i < count; ++i) {
        QByteArray& datagram = m_queue[std::size_t(i)];
        pieces[std::size_t(i)] = {datagram.data(), std::size_t(datagram.size())};
        msghdr& header = headers[std::size_t(i)].msg_hdr;
        header.msg_name = &to;
        header.msg_namelen = sizeof(to);
        header.msg_iov = &pieces[std::size_t(i)];
        header.msg_iovlen = 1;
    }
    // sendmmsg stops at the first datagram the system refuses: that one is counted as lost and
    // the rest are tried again, so one refusal costs one datagram, as a single send would.
    int failed = 0;
    int next = 0;
    while (next < count) {
        const int sent =
            ::sendmmsg(m_descriptor, headers.data() + next, unsigned(count - next), MSG_DONTWAIT);
        if (sent > 0) {
            next += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (failed == 0)
            m_lastError = QString::fromLocal8Bit(::strerror(errno));
        ++failed;
        ++next;
    }
    m_queue.clear();
    return failed;
}
