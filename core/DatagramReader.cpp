#include "core/DatagramReader.h"

#include "core/Failure.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Datagrams taken with one system call.
constexpr int kBatch = 64;
// A device that talks more often than this gap is read in gulps: after a call that emptied the
// port the reader naps kNap, so that its datagrams are taken dozens at a time instead of one
// wake-up each; the system's receive buffer holds them meanwhile.
constexpr auto kBusyGap = std::chrono::milliseconds(2);
constexpr auto kNap = std::chrono::milliseconds(1);
// While the full ring holds a datagram back, the reader looks for room this often.
constexpr int kHeldPollMs = 1;

qint64 NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Signal(int eventDescriptor) {
    const quint64 one = 1;
    // A full counter is still readable, which is all a wake-up needs.
    [[maybe_unused]] const ssize_t written = ::write(eventDescriptor, &one, sizeof(one));
}

void Clear(int eventDescriptor) {
    quint64 count = 0;
    [[maybe_unused]] const ssize_t read = ::read(eventDescriptor, &count, sizeof(count));
}

bool IsStatus(const QByteArray& bytes) {
    return !bytes.isEmpty() && bytes.front() == '#';
}

} // namespace

DatagramReader::DatagramReader(int descriptor, std::size_t capacity, qsizetype byteBound)
    : m_descriptor(descriptor)
    , m_mask(std::bit_ceil(std::max<std::size_t>(capacity, 2)) - 1)
    , m_byteBound(byteBound)
    , m_slots(m_mask + 1) {
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_stop = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake < 0 || m_stop < 0) {
        const QString reason = QString::fromLocal8Bit(::strerror(errno));
        for (const int fd : {m_wake, m_stop, m_descriptor})
            if (fd >= 0)
                ::close(fd);
        throw Failure(reason);
    }
    m_thread = std::thread([this] { run(); });
}

DatagramReader::~DatagramReader() {
    Signal(m_stop);
    m_thread.join();
    ::close(m_descriptor);
    ::close(m_wake);
    ::close(m_stop);
}

std::size_t DatagramReader::take(std::vector<ReceivedDatagram>& out, std::size_t most) {
    // Cleared before looking, so a datagram put in after the look wakes the owner again.
    Clear(m_wake);
    m_wakeArmed.store(false);
    const std::size_t head = m_head.load(std::memory_order_relaxed);
    const std::size_t tail = m_tail.load(std::memory_order_acquire);
    const std::size_t count = std::min(tail - head, most);
    qsizetype bytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        ReceivedDatagram& slot = m_slots[(head + i) & m_mask].datagram;
        bytes += slot.bytes.size();
        out.push_back(std::move(slot));
        slot.bytes = QByteArray(); // the slot holds nothing of the owner's
    }
    m_bytes.fetch_sub(bytes, std::memory_order_relaxed);
    m_head.store(head + count, std::memory_order_release);
    if (head + count != tail)
        wakeOwner(); // more waits: the owner comes back for it on its next turn
    return count;
}

void DatagramReader::wakeOwner() {
    if (!m_wakeArmed.exchange(true))
        Signal(m_wake);
}

bool DatagramReader::push(ReceivedDatagram&& datagram) {
    const std::size_t tail = m_tail.load(std::memory_order_relaxed);
    if (tail - m_head.load(std::memory_order_acquire) > m_mask ||
        m_bytes.load(std::memory_order_relaxed) + datagram.bytes.size() > m_byteBound)
        return false;
    m_bytes.fetch_add(datagram.bytes.size(), std::memory_order_relaxed);
    m_slots[tail & m_mask].datagram = std::move(datagram);
    m_tail.store(tail + 1, std::memory_order_release);
    return true;
}

void DatagramReader::keep(ReceivedDatagram&& datagram) {
    std::optional<Held>& held = IsStatus(datagram.bytes) ? m_heldStatus : m_heldOther;
    if (held)
        m_dropped.fetch_add(1,
                            std::memory_order_relaxed); // a newer one of its kind takes its place
    held = Held{std::move(datagram), m_order++};
}

bool DatagramReader::pushHeld() {
    // In the order they arrived.
    for (;;) {
        std::optional<Held>* first = nullptr;
        for (std::optional<Held>* held : {&m_heldStatus, &m_heldOther})
            if (*held && (!first || (*held)->order < (*first)->order))
                first = held;
        if (!first)
            return true;
        if (!push(std::move((*first)->datagram)))
            return false;
        first->reset();
    }
}

void DatagramReader::run() {
    std::vector<std::array<char, kReceiveBuffer>> buffers(kBatch);
    std::array<iovec, kBatch> pieces{};
    std::array<sockaddr_in, kBatch> senders{};
    std::array<mmsghdr, kBatch> headers{};
    auto lastBatch = std::chrono::steady_clock::now() - kBusyGap;
    for (;;) {
        const std::size_t before = m_tail.load(std::memory_order_relaxed);
        const bool holding = !pushHeld();
        if (m_tail.load(std::memory_order_relaxed) != before)
            wakeOwner();
        std::array<pollfd, 2> watched{pollfd{m_descriptor, POLLIN, 0}, pollfd{m_stop, POLLIN, 0}};
        const int ready = ::poll(watched.data(), watched.size(), holding ? kHeldPollMs : -1);
        if (ready < 0 && errno != EINTR)
            return; // the descriptor is gone: nothing more will come
        if ((watched[1].revents & POLLIN) != 0)
            return;
        if ((watched[0].revents & (POLLIN | POLLERR)) == 0)
            continue;
        for (std::size_t i = 0; i < std::size_t(kBatch); ++i) {
            pieces[i] = {buffers[i].data(), std::size_t(kReceiveBuffer)};
            msghdr& header = headers[i].msg_hdr;
            header = {};
            header.msg_name = &senders[i];
            header.msg_namelen = sizeof(sockaddr_in);
            header.msg_iov = &pieces[i];
            header.msg_iovlen = 1;
        }
        const int count = ::recvmmsg(m_descriptor, headers.data(), kBatch, MSG_DONTWAIT, nullptr);
        if (count <= 0)
            continue; // nothing after all, or an error the next call meets again
        const qint64 now = NowMs();
        const std::size_t tailBefore = m_tail.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < std::size_t(count); ++i) {
            const msghdr& header = headers[i].msg_hdr;
            if ((header.msg_flags & MSG_TRUNC) != 0)
                continue; // too long: dropped unseen
            ReceivedDatagram datagram{QByteArray(buffers[i].data(), qsizetype(headers[i].msg_len)),
                                      ntohl(senders[i].sin_addr.s_addr), ntohs(senders[i].sin_port),
                                      now};
            // Nothing overtakes what is held.
            if (!pushHeld() || !push(std::move(datagram)))
                keep(std::move(datagram));
        }
        if (m_tail.load(std::memory_order_relaxed) != tailBefore)
            wakeOwner();
        const auto started = std::chrono::steady_clock::now();
        const bool busy = started - lastBatch < kBusyGap;
        lastBatch = started;
        if (count < kBatch && busy)
            std::this_thread::sleep_for(kNap);
    }
}
