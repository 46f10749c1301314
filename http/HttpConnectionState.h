#pragma once

#include "http/HttpBodySource.h"
#include "http/HttpEventChannel.h"
#include "http/HttpRequest.h"
#include "http/HttpResponse.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

class GuardedHttpServer;
struct MHD_Connection;

// What a guarded HTTP server keeps of one open connection, from its accept to its close; it
// carries one request and its response (every response closes the connection). Created and
// deleted by libmicrohttpd's connection notifications.
struct HttpConnectionState {
    using Clock = std::chrono::steady_clock;

    // Set at the accept, read-only afterwards.
    GuardedHttpServer* server = nullptr;
    MHD_Connection* connection = nullptr;
    int socket = -1;
    QString peer;

    // Guarded by the connection watch's lock.
    Clock::time_point deadline = Clock::time_point::max(); // the request must be whole by then
    bool cut = false;                                      // shut down by the watch
    std::shared_ptr<HttpEventChannel> stream;              // the event stream it follows, if any
    std::uint64_t streamClient = 0;
    std::uint64_t streamed = 0;     // event bytes handed over for sending
    std::uint64_t widestWindow = 0; // the widest receive window the client has offered
    std::deque<std::pair<std::uint64_t, Clock::time_point>> streamedAt; // the end of each, and when

    // The connection's own serving thread only.
    QByteArray target;               // the target as received
    const char* rawTarget = nullptr; // where it lies in the library's copy of the head
    bool answered = false;           // a response is queued
    HttpRequest request;
    bool bodyExpected = false;
    std::uint64_t bodyRead = 0;
    std::unique_ptr<HttpBodySource> body;
    std::uint64_t bodyTotal = 0;
    std::uint64_t bodyHanded = 0;
    bool sourceFailed = false;
    std::function<void(const HttpResponse::Outcome&)> finished;
    std::shared_ptr<HttpEventChannel> events;
    std::uint64_t eventClient = 0;
    std::uint64_t eventSeen = 0;
    QByteArray eventBytes;
    qsizetype eventOffset = 0;

    // Set by the watch when the client has stalled; read by the serving thread.
    std::atomic<bool> stalled{false};
};
