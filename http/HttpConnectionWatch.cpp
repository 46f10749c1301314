#include "http/HttpConnectionWatch.h"

#include <algorithm>
#include <cstddef>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <vector>
#ifdef __linux__
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#endif

namespace {

// A client's system may hold this much its reader has not taken before that counts: what a
// reading client's acknowledgements leave out of its window between two reads.
constexpr std::uint64_t kUnreadTolerance = 16 * 1024;

struct TcpState {
    std::uint64_t unacknowledged = 0; // handed to the system, not acknowledged by the peer
    std::uint64_t window = 0;         // the peer's receive window; 0 when the system cannot tell
};

TcpState tcpState(int socket) {
    TcpState state;
#ifdef __linux__
    int queued = 0;
    if (::ioctl(socket, SIOCOUTQ, &queued) == 0 && queued > 0)
        state.unacknowledged = std::uint64_t(queued);
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
        length >= offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd)
        state.window = info.tcpi_snd_wnd;
#else
    (void)socket;
#endif
    return state;
}

} // namespace

HttpConnectionWatch::HttpConnectionWatch(std::chrono::milliseconds requestDeadline,
                                         std::chrono::milliseconds stallTimeout,
                                         WakeStream wakeStream)
    : m_requestDeadline(requestDeadline)
    , m_stallTimeout(stallTimeout)
    // A quarter of the shorter time, so a connection goes within a quarter past its time.
    , m_tick(std::clamp(std::min(requestDeadline, stallTimeout) / 4, std::chrono::milliseconds(10),
                        std::chrono::milliseconds(250)))
    , m_wakeStream(std::move(wakeStream))
    , m_thread([this] { run(); }) {}

HttpConnectionWatch::~HttpConnectionWatch() {
    {
        const std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void HttpConnectionWatch::add(HttpConnectionState* connection) {
    {
        const std::lock_guard lock(m_lock);
        connection->deadline = Clock::now() + m_requestDeadline;
        m_connections.insert(connection);
        ++m_perAddress[connection->peer];
    }
    m_changed.notify_all();
}

void HttpConnectionWatch::remove(HttpConnectionState* connection) {
    const std::lock_guard lock(m_lock);
    if (m_connections.erase(connection) == 0)
        return;
    const auto count = m_perAddress.find(connection->peer);
    if (count != m_perAddress.end() && --count.value() <= 0)
        m_perAddress.erase(count);
}

void HttpConnectionWatch::bodyDeadline(HttpConnectionState* connection) {
    const std::lock_guard lock(m_lock);
    connection->deadline = Clock::now() + m_requestDeadline;
}

void HttpConnectionWatch::requestDone(HttpConnectionState* connection) {
    const std::lock_guard lock(m_lock);
    connection->deadline = Clock::time_point::max();
}

void HttpConnectionWatch::streamStarted(HttpConnectionState* connection,
                                        std::shared_ptr<HttpEventChannel> channel,
                                        std::uint64_t client) {
    const std::lock_guard lock(m_lock);
    connection->stream = std::move(channel);
    connection->streamClient = client;
}

void HttpConnectionWatch::streamed(HttpConnectionState* connection, std::size_t bytes) {
    const std::lock_guard lock(m_lock);
    connection->streamed += bytes;
    connection->streamedAt.emplace_back(connection->streamed, Clock::now());
}

int HttpConnectionWatch::count() const {
    const std::lock_guard lock(m_lock);
    return int(m_connections.size());
}

int HttpConnectionWatch::countFrom(const QString& peer) const {
    const std::lock_guard lock(m_lock);
    return m_perAddress.value(peer);
}

void HttpConnectionWatch::run() {
    std::unique_lock lock(m_lock);
    while (!m_stop) {
        if (m_connections.empty())
            m_changed.wait(lock, [this] { return m_stop || !m_connections.empty(); });
        else
            m_changed.wait_for(lock, m_tick);
        if (m_stop)
            break;
        const auto toWake = check(Clock::now());
        if (toWake.empty())
            continue;
        // Without the lock: the channel has its own, and a client gone meanwhile is not there.
        lock.unlock();
        for (const auto& [channel, client] : toWake)
            m_wakeStream(channel, client);
        lock.lock();
    }
}

std::vector<std::pair<std::shared_ptr<HttpEventChannel>, std::uint64_t>>
HttpConnectionWatch::check(Clock::time_point now) {
    std::vector<std::pair<std::shared_ptr<HttpEventChannel>, std::uint64_t>> cutStreams;
    for (HttpConnectionState* connection : m_connections) {
        if (connection->cut)
            continue;
        bool late = now >= connection->deadline;
        if (!late && connection->streamed > 0) {
            // Not taken: what the client's system has not acknowledged, and what its reader left
            // in that system, as its receive window shows by closing. The oldest byte not taken
            // starts the stall clock, however much the systems could still queue behind it.
            const TcpState tcp = tcpState(connection->socket);
            connection->widestWindow = std::max(connection->widestWindow, tcp.window);
            const std::uint64_t unread = connection->widestWindow - tcp.window;
            const std::uint64_t waiting =
                std::min(connection->streamed,
                         tcp.unacknowledged + (unread >= kUnreadTolerance ? unread : 0));
            const std::uint64_t taken = connection->streamed - waiting;
            auto& sent = connection->streamedAt;
            while (!sent.empty() && sent.front().first <= taken)
                sent.pop_front();
            if (!sent.empty() && now - sent.front().second >= m_stallTimeout) {
                late = true;
                connection->stalled = true;
            }
        }
        if (!late)
            continue;
        // The library sees the end of the stream and closes the connection as it would for a
        // client that left.
        connection->cut = true;
        ::shutdown(connection->socket, SHUT_RDWR);
        if (connection->stream)
            cutStreams.emplace_back(connection->stream, connection->streamClient);
    }
    return cutStreams;
}
