/*
 * Opens one TCP connection on loopback, optionally sends a request, and reads until the peer
 * closes or an error occurs. It records the time to the first byte and how many body bytes
 * arrived. In HTTP mode, bytes up to the blank line form the head. The body is counted only when
 * that head begins with a 200 status line.
 */
#include "bench/LoopbackDownload.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kPiece = 64 * 1024;

// Connects, sends `request` when there is one, and reads to the end. With `http`, the head up to
// its blank line must announce a 200 and is not counted.
LoopbackDownload Fetch(quint16 port, const QByteArray& request, bool http) {
    LoopbackDownload result;
    const int connection = ::socket(AF_INET, SOCK_STREAM, 0);
    if (connection < 0)
        return result;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QElapsedTimer clock;
    clock.start();
    if (::connect(connection, reinterpret_cast<const sockaddr*>(&server), sizeof(server)) != 0 ||
        (!request.isEmpty() && ::send(connection, request.constData(), std::size_t(request.size()),
                                      MSG_NOSIGNAL) != request.size())) {
        ::close(connection);
        return result;
    }
    std::vector<char> piece(kPiece);
    QByteArray head;
    bool inBody = !http;
    quint64 body = 0;
    // Each pass reads at most 64 KiB. The timer starts before connect, so firstByteNs includes
    // connecting and sending the request.
    for (;;) {
        const ssize_t read = ::recv(connection, piece.data(), piece.size(), 0);
        if (read <= 0)
            break;
        if (result.firstByteNs < 0)
            result.firstByteNs = clock.nsecsElapsed();
        if (inBody) {
            body += quint64(read);
            continue;
        }
        head.append(piece.data(), read);
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end >= 0) {
            inBody = true;
            // Bytes that arrived with the head after its blank line already belong to the body.
            // For example, a 180-byte read whose blank line starts at offset 120 gives 180 - 124 =
            // 56 body bytes.
            body = quint64(head.size() - (end + 4));
            // On any other status, reading stops early. The check below then leaves bytes at 0.
            if (!head.startsWith("HTTP/1.1 200"))
                break;
        }
    }
    ::close(connection);
    if (!http || head.startsWith("HTTP/1.1 200"))
        result.bytes = body;
    return result;
}

} // namespace

LoopbackDownload LoopbackDownload::HttpGet(quint16 port) {
    return Fetch(port, QByteArrayLiteral("GET /firmware.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
                 true);
}

LoopbackDownload LoopbackDownload::ReadToEnd(quint16 port) {
    return Fetch(port, QByteArray(), false);
}
