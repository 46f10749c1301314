/*
 * Serves one file over loopback TCP to any client that connects. The constructor binds a listener
 * to port 0 so the kernel picks a free port, reads that port back into m_port, then starts
 * `threads` workers that all block in accept on the same listener. Each accepted connection gets
 * the file opened afresh and sent chunk by chunk with pread at a growing offset, and is then
 * closed. The destructor shuts the listener down so accept fails in each worker and the worker
 * returns, then joins them all.
 */
#include "bench/PlainCopy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

sockaddr_in Loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE, and a return of 0 or an error ends the copy.
bool SendAll(int connection, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(connection, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= std::size_t(sent);
    }
    return true;
}

} // namespace

PlainCopy::PlainCopy(QString path, std::size_t chunkSize, int threads)
    : m_path(std::move(path))
    , m_chunkSize(chunkSize) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local = Loopback(0);
    socklen_t length = sizeof(local);
    if (m_listener < 0 ||
        ::bind(m_listener, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
        ::listen(m_listener, 128) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        throw std::runtime_error("no TCP listener for the plain copy");
    m_port = ntohs(local.sin_port);
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { serveConnections(); });
}

PlainCopy::~PlainCopy() {
    ::shutdown(m_listener, SHUT_RDWR); // wakes every thread waiting in accept
    for (std::thread& thread : m_threads)
        thread.join();
    ::close(m_listener);
}

void PlainCopy::serveConnections() const {
    for (;;) {
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            return;
        serve(connection);
        ::close(connection);
    }
}

void PlainCopy::serve(int connection) const {
    const int file = ::open(m_path.toLocal8Bit().constData(), O_RDONLY);
    if (file < 0)
        return;
    std::vector<char> chunk(m_chunkSize);
    off_t offset = 0;
    for (;;) {
        const ssize_t read = ::pread(file, chunk.data(), chunk.size(), offset);
        if (read <= 0 || !SendAll(connection, chunk.data(), std::size_t(read)))
            break;
        offset += read;
    }
    ::close(file);
}
