/*
 * Sends numbered status messages over UDP to one or more loopback ports from a single bound
 * socket. run paces or floods in batches of up to 64 messages per sendmmsg call, napping when
 * ahead, and copies every message to each port. runPlain sends to the first port only, one sendto
 * per message, and spins without napping. Both return how many messages went out; the caller
 * advances its own counter by that number.
 */
#include "bench/LoopbackSender.h"

#include "bench/StatusFeed.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Also sets the size of the fixed arrays in sendBatch, so a batch may never hold more than this.
constexpr int kBatch = 64; // messages per system call

sockaddr_in Loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

LoopbackSender::LoopbackSender(std::vector<quint16> ports)
    : m_ports(std::move(ports)) {
    m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in local = Loopback(0);
    if (m_socket < 0 ||
        ::bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0)
        throw std::runtime_error("no UDP socket for the sender");
}

LoopbackSender::~LoopbackSender() {
    ::close(m_socket);
}

void LoopbackSender::send(const QByteArray& datagram, quint16 port) {
    const sockaddr_in to = Loopback(port);
    ::sendto(m_socket, datagram.constData(), std::size_t(datagram.size()), 0,
             reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}

// Builds one header per message per port, and each message's copies share one buffer. With 64
// messages and two ports there are 128 headers. If only 100 go out before a failure, it reports 50
// messages.
quint64 LoopbackSender::sendBatch(quint64 first, int count) {
    const std::size_t portCount = m_ports.size();
    std::vector<sockaddr_in> targets;
    for (quint16 port : m_ports)
        targets.push_back(Loopback(port));
    char texts[kBatch][StatusFeed::kLength];
    iovec pieces[kBatch];
    std::vector<mmsghdr> headers(std::size_t(count) * portCount);
    for (int i = 0; i < count; ++i) {
        StatusFeed::Write(first + quint64(i), texts[i]);
        pieces[i] = {texts[i], StatusFeed::kLength};
        for (std::size_t p = 0; p < portCount; ++p) {
            msghdr& header = headers[std::size_t(i) * portCount + p].msg_hdr;
            header = {};
            header.msg_name = &targets[p];
            header.msg_namelen = sizeof(sockaddr_in);
            header.msg_iov = &pieces[i];
            header.msg_iovlen = 1;
        }
    }
    std::size_t done = 0;
    while (done < headers.size()) {
        const int sent =
            ::sendmmsg(m_socket, headers.data() + done, unsigned(headers.size() - done), 0);
        if (sent <= 0)
            break; // loopback does not push back; a failure here ends the batch
        done += std::size_t(sent);
    }
    return done / portCount;
}

quint64 LoopbackSender::run(quint64 first, int perSecond, std::chrono::milliseconds duration) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end = start + duration;
    quint64 sent = 0;
    for (auto now = start; now < end; now = Clock::now()) {
        // Flat out, the due count is always a full batch beyond what has been sent, so no pause
        // ever happens.
        quint64 due = sent + kBatch;
        if (perSecond > 0) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - start);
            // This is how many messages should have gone out by now. At 2,000/s after 250,000 µs
            // that is 500; if 480 are sent, a batch of 20 follows.
            due = quint64(elapsed.count()) * quint64(perSecond) / 1000000u;
        }
        if (due <= sent) {
            // Paced: a short nap keeps the batches small, so the stream stays even.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        const int count = int(std::min<quint64>(due - sent, kBatch));
        sent += sendBatch(first + sent, count);
    }
    return sent;
}

// There are no batches and no naps. While ahead of the pace, it rereads the clock in a tight loop.
// A message counts only when sendto takes all of its bytes, and a failed send is retried with the
// same number.
quint64 LoopbackSender::runPlain(quint64 first, int perSecond, std::chrono::milliseconds duration) {
    using Clock = std::chrono::steady_clock;
    const sockaddr_in to = Loopback(m_ports.front());
    char text[StatusFeed::kLength];
    const auto start = Clock::now();
    const auto end = start + duration;
    quint64 sent = 0;
    for (auto now = start; now < end; now = Clock::now()) {
        if (perSecond > 0) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - start);
            if (quint64(elapsed.count()) * quint64(perSecond) / 1000000u <= sent)
                continue; // ahead: look at the clock again, without a nap
        }
        StatusFeed::Write(first + sent, text);
        if (::sendto(m_socket, text, sizeof text, 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to) == ssize_t(sizeof text))
            ++sent;
    }
    return sent;
}
