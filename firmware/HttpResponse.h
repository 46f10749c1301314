#pragma once

#include "firmware/HttpBodySource.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <memory>

// What a guarded HTTP server sends for one request: a status, a body (or none) and who to tell
// when it has gone out or was abandoned. The server adds Content-Length and "Connection: close"
// and closes the connection after it.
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
        std::uint64_t sent = 0;  // body bytes handed to the system
        std::uint64_t total = 0; // body bytes announced (0 for headers only)
    };

    int status = 200;
    QByteArray contentType;               // none when empty
    std::unique_ptr<HttpBodySource> body; // none: Content-Length 0
    bool headersOnly = false;             // HEAD: the body's length is announced, no byte sent
    std::function<void(const Outcome&)> finished; // once, on the server's thread; may be empty
};
