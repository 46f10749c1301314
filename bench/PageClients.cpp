/*
 * Puts a status page's viewers under load from one background thread. The constructor's thread
 * opens `clients` loopback connections, each sending an /events request, then polls them with a
 * 100 ms timeout, drains whatever is readable without blocking and adds the byte counts to
 * m_bytes. Every `scrapeEvery` it also opens a /metrics request, reads it until the server closes
 * or errors, and counts it in m_scrapes. The destructor raises m_stop and joins, so the thread
 * stops within one poll timeout plus any scrape in progress. The counters are atomics, so other
 * threads can read them meanwhile.
 */
#include "bench/PageClients.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A loopback TCP connection that has sent `request`; -1 when it could not connect.
int openRequest(quint16 port, const char* request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, request, std::strlen(request), MSG_NOSIGNAL) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

PageClients::PageClients(quint16 port, int clients, std::chrono::milliseconds scrapeEvery) {
    m_thread = std::thread([this, port, clients, scrapeEvery] {
        std::vector<pollfd> pages;
        // A connection that failed stays in the vector as fd -1, which poll ignores and the read
        // loop skips.
        for (int i = 0; i < clients; ++i)
            pages.push_back(
                {openRequest(port, "GET /events HTTP/1.1\r\nHost: bench\r\n\r\n"), POLLIN, 0});
        QElapsedTimer sinceScrape;
        sinceScrape.start();
        char buffer[65536];
        while (!m_stop) {
            ::poll(pages.data(), pages.size(), 100);
            for (pollfd& page : pages)
                if (page.fd >= 0 && (page.revents & POLLIN)) {
                    const ssize_t got = ::recv(page.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (got > 0)
                        m_bytes += quint64(got);
                }
            if (sinceScrape.elapsed() >= scrapeEvery.count()) {
                sinceScrape.restart();
                const int metrics =
                    openRequest(port, "GET /metrics HTTP/1.1\r\nHost: bench\r\n\r\n");
                if (metrics >= 0) {
                    while (::recv(metrics, buffer, sizeof buffer, 0) > 0) {
                    }
                    ::close(metrics);
                    ++m_scrapes;
                }
            }
        }
        for (const pollfd& page : pages)
            if (page.fd >= 0)
                ::close(page.fd);
    });
}

PageClients::~PageClients() {
    m_stop = true;
    m_thread.join();
}
