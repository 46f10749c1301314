#pragma once

#include "http/HttpBodySource.h"
#include "http/HttpEventChannel.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// What a guarded HTTP server sends for one request: a status, a body (or none) and who to tell
// when it has gone out or was abandoned. The server adds Content-Length and "Connection: close"
// and closes the connection after it; a HEAD request gets the same answer without its body. A
// response with an event channel instead has no length: it sends the channel's events as they
// come (server-sent events) until the client goes, stalls or the server stops; when the channel
// has its maximum of clients, in all or from the client's address, the answer is 503.
struct HttpResponse {
    enum class End {
        Complete,      // the last byte was handed to the system
        SourceFailed,  // the body could not be read to its end
        ClientGone,    // the client hung up or the connection failed
        ClientStalled, // the client took nothing for the write-stall timeout
        ServerStopped, // the server was stopped mid-response
    };
    struct Outcome {
        End end = End::Complete;
        std::uint64_t sent = 0;  // body bytes handed over for sending
        std::uint64_t total = 0; // body bytes announced (0 for none)
    };

    int status = 200;
    QByteArray contentType;                                 // none when empty
    std::vector<std::pair<QByteArray, QByteArray>> headers; // further header fields
    QByteArray bytes;                     // a body already in memory (a page, a document)
    std::unique_ptr<HttpBodySource> body; // or one read piece by piece as the client takes it
    std::function<void(const Outcome&)> finished; // once, on the server's thread; may be empty
    std::shared_ptr<HttpEventChannel> events;     // a stream of events instead of a body
};
