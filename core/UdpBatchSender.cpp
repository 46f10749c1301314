/*
 * queue() gathers datagrams in m_queue, and flush() hands them under m_mutex to m_backlog and
 * wakes the sending thread. That thread swaps the backlog out and sends it with sendmmsg in groups
 * of kBatch. Datagrams dropped from a full backlog and those the system refused collect in the
 * atomic m_lost, which flush() returns and resets. The destructor flushes, sets m_stop and joins
 * the thread, which empties the backlog before it ends.
 */
#include "core/UdpBatchSender.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

UdpBatchSender::UdpBatchSender(QHostAddress address, quint16 port)
    : m_descriptor(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    , m_address(std::move(address))
    , m_port(port) {
    m_queue.reserve(kBatch);
    // A socket that could not be made still starts the thread: send() then counts every datagram
    // as lost, so flush() reports them.
    if (m_descriptor < 0)
        m_lastError = QString::fromLocal8Bit(::strerror(errno));
    m_thread = std::thread([this] { run(); });
}

UdpBatchSender::~UdpBatchSender() {
    // Queued datagrams are handed over before the stop flag is set, so run() sends them before it
    // returns.
    flush();
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_ready.notify_one();
    m_thread.join();
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void UdpBatchSender::queue(const QByteArray& datagram) {
    m_queue.push_back(datagram);
    if (int(m_queue.size()) >= kBatch)
        flush();
}

int UdpBatchSender::flush() {
    if (!m_queue.empty()) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_backlog.empty()) {
                m_backlog.swap(m_queue); // the usual case: no copy
            } else {
                m_backlog.insert(m_backlog.end(), std::make_move_iterator(m_queue.begin()),
                                 std::make_move_iterator(m_queue.end()));
                // The oldest go first: with 16,380 waiting and 64 added, 16,444 exceed kBacklog by
                // 60, so the first 60 are dropped and counted.
                if (const auto excess = qsizetype(m_backlog.size()) - kBacklog; excess > 0) {
                    m_backlog.erase(m_backlog.begin(), m_backlog.begin() + excess);
                    m_lost.fetch_add(int(excess), std::memory_order_relaxed);
                }
            }
        }
        // After a swap m_queue holds the thread's empty vector, after an insert it holds
        // moved-from arrays; either way it is emptied and given room for kBatch again.
        m_queue.clear();
        m_queue.reserve(kBatch);
        m_ready.notify_one();
    }
    // Losses counted by either thread since the last call, reset to zero as they are read.
    return m_lost.exchange(0, std::memory_order_relaxed);
}

QString UdpBatchSender::lastError() const {
    const std::lock_guard lock(m_mutex);
    return m_lastError;
}

void UdpBatchSender::run() {
    std::vector<QByteArray> sending;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stop || !m_backlog.empty(); });
            if (m_backlog.empty())
                return; // stopped, and everything handed over has left
            // Swapped out so the mutex is not held during the system calls and the caller can go
            // on handing over.
            sending.swap(m_backlog);
        }
        if (const int refused = send(sending); refused > 0)
            m_lost.fetch_add(refused, std::memory_order_relaxed);
        sending.clear();
    }
}

int UdpBatchSender::send(std::vector<QByteArray>& datagrams) {
    const int total = int(datagrams.size());
    if (m_descriptor < 0)
        return total;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_port);
    to.sin_addr.s_addr = htonl(m_address.toIPv4Address());
    // Datagrams go in groups of kBatch: 150 datagrams take groups of 64, 64 and 22.
    std::array<iovec, kBatch> pieces{};
    std::array<mmsghdr, kBatch> headers{};
    int failed = 0;
    for (int start = 0; start < total; start += kBatch) {
        const int count = std::min(kBatch, total - start);
        for (int i = 0; i < count; ++i) {
            // Read only: the bytes may still be shared with the caller's copy.
            const QByteArray& datagram = datagrams[std::size_t(start + i)];
            pieces[std::size_t(i)] = {const_cast<char*>(datagram.constData()),
                                      std::size_t(datagram.size())};
            msghdr& header = headers[std::size_t(i)].msg_hdr;
            header = {};
            header.msg_name = &to;
            header.msg_namelen = sizeof(to);
            header.msg_iov = &pieces[std::size_t(i)];
            header.msg_iovlen = 1;
        }
        // sendmmsg stops at the first datagram the system refuses: that one is counted as lost
        // and the rest are tried again, so one refusal costs one datagram, as a single send would.
        // The socket blocks: this thread may wait for the system's buffers; the caller never does.
        int next = 0;
        while (next < count) {
            const int sent =
                ::sendmmsg(m_descriptor, headers.data() + next, unsigned(count - next), 0);
            if (sent > 0) {
                next += sent;
                continue;
            }
            // An interrupted call is retried without counting a loss.
            if (sent < 0 && errno == EINTR)
                continue;
            // Only the first refusal in each call to send() records its reason.
            if (failed == 0) {
                const std::lock_guard lock(m_mutex);
                m_lastError = QString::fromLocal8Bit(::strerror(errno));
            }
            ++failed;
            ++next;
        }
    }
    return failed;
}
