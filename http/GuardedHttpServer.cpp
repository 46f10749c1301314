/*
 * Runs an HTTP server on libmicrohttpd over a socket opened by ListenSocket, guarding the path to
 * HttpService. The accept callback turns away addresses the service disallows and records
 * refusals. Each connection gets a heap HttpConnectionState, stored as the library's socket
 * context and tracked by HttpConnectionWatch for deadlines and counts. A request head is judged by
 * HttpRequestCheck, and the service answers once any body has been counted. The response is
 * streamed from a buffer, a body source or an event channel, whose waiting connections are
 * suspended and later resumed. stop() raises m_stopping and wakes every remembered channel before
 * stopping the daemon.
 */
#include "http/GuardedHttpServer.h"

#include "core/LogCategories.h"
#include "http/HttpConnectionState.h"
#include "http/HttpConnectionWatch.h"
#include "http/HttpEventChannel.h"
#include "http/HttpRequestCheck.h"
#include "http/HttpService.h"
#include "http/ListenSocket.h"

#include <QThread>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <microhttpd.h>
#include <mutex>
#include <unistd.h>

namespace {

// An event is a snapshot of a kilobyte or so; a larger one goes out in pieces.
constexpr std::size_t kEventBlockBytes = 4096;

// The client as the operator reads it: an IPv4 client of a dual-stack socket as plain IPv4.
QHostAddress plainAddress(const sockaddr* address) {
    const QHostAddress peer(address);
    bool isIpv4 = false;
    const quint32 ipv4 = peer.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4) : peer;
}

// The state that connection() stored as the socket context, or null when the library gives none.
HttpConnectionState* stateOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<HttpConnectionState*>(info->socket_context) : nullptr;
}

// A response with a status and no body. Retry-After, in seconds as text such as "5", is added only
// when given.
HttpResponse statusOnly(int status, QByteArray retryAfter = {}) {
    HttpResponse response;
    response.status = status;
    if (!retryAfter.isEmpty())
        response.headers.emplace_back("Retry-After", std::move(retryAfter));
    return response;
}

// Header visitor: appends each name and value as Parts pointing into the library's buffers, so the
// vector is valid only during the request. A header without a value gets an empty one. MHD_YES
// keeps the iteration going.
MHD_Result collectField(void* fields, MHD_ValueKind, const char* name, size_t nameSize,
                        const char* value, size_t valueSize) {
    static_cast<std::vector<std::pair<HttpRequestCheck::Part, HttpRequestCheck::Part>>*>(fields)
        ->emplace_back(HttpRequestCheck::Part{name, nameSize},
                       HttpRequestCheck::Part{value ? value : "", value ? valueSize : 0});
    return MHD_YES;
}

// Maps how a request ended to the outcome reported to its finished callback. A failed body source
// wins over any library code. For other codes, a stop in progress means ServerStopped; otherwise
// the stalled mark separates a stalled client from one that left.
HttpResponse::End endOf(const HttpConnectionState& state, MHD_RequestTerminationCode code,
                        bool stopping) {
    if (state.sourceFailed)
        return HttpResponse::End::SourceFailed;
    switch (code) {
    case MHD_REQUEST_TERMINATED_COMPLETED_OK:
        return HttpResponse::End::Complete;
    case MHD_REQUEST_TERMINATED_TIMEOUT_REACHED:
        return HttpResponse::End::ClientStalled;
    case MHD_REQUEST_TERMINATED_DAEMON_SHUTDOWN:
        return HttpResponse::End::ServerStopped;
    default:
        break;
    }
    if (stopping)
        return HttpResponse::End::ServerStopped;
    return state.stalled ? HttpResponse::End::ClientStalled : HttpResponse::End::ClientGone;
}

} // namespace

// Static trampolines handed to the library, with the server or a connection state as closure. They
// run on the library's threads, not the caller's.
struct GuardedHttpServer::Callbacks {
    static MHD_Result accept(void* self, const sockaddr* address, socklen_t) {
        auto& server = *static_cast<GuardedHttpServer*>(self);
        // No new connection is accepted once stop() has begun.
        if (server.m_stopping)
            return MHD_NO;
        const QHostAddress peer = plainAddress(address);
        if (server.m_service.isAllowed(peer))
            return MHD_YES;
        const QString text = peer.toString();
        // refuse returns a count only when a report is due. The log is locked because more than
        // one library thread can accept, while the service is told outside the lock.
        std::optional<std::uint64_t> unreported;
        {
            const std::lock_guard lock(server.m_refusalLock);
            unreported = server.m_refusals->refuse(text, RefusalLog::Clock::now());
        }
        if (unreported)
            server.m_service.refused(text, *unreported);
        return MHD_NO;
    }

    static void connection(void* self, MHD_Connection* connection, void** socketContext,
                           MHD_ConnectionNotificationCode code) {
        auto& server = *static_cast<GuardedHttpServer*>(self);
        // STARTED creates the state. Any other code is the close notice, handled below.
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* state = new HttpConnectionState;
            state->server = &server;
            state->connection = connection;
            // Socket and peer are left at their defaults when the library cannot give them.
            if (const MHD_ConnectionInfo* info =
                    MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
                state->socket = info->connect_fd;
            if (const MHD_ConnectionInfo* info =
                    MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
                state->peer = plainAddress(info->client_addr).toString();
            *socketContext = state;
            // From here the watch tracks this connection for deadlines and per-address counts.
            server.m_watch->add(state);
            return;
        }
        auto* state = static_cast<HttpConnectionState*>(*socketContext);
        if (!state)
            return;
        // Before the library closes the socket: the watch never touches it after this.
        server.m_watch->remove(state);
        // A stream still subscribed, because its completion never cleared eventClient, is
        // unsubscribed so the channel keeps no dead client.
        if (state->eventClient != 0)
            state->events->unsubscribe(state->eventClient);
        // The socket context owns the state, which is freed only here; completed() only releases
        // its body.
        delete state;
        *socketContext = nullptr;
    }

    // The target as received, before the library decodes it in place.
    static void* target(void*, const char* uri, MHD_Connection* connection) {
        if (HttpConnectionState* state = stateOf(connection)) {
            // rawTarget points at the library's buffer, which is then decoded in place. target
            // copies the bytes as they arrived, so begin() can give the check both.
            state->rawTarget = uri;
            state->target = QByteArray(uri);
        }
        // No request context is set here; request() takes the state from the socket context on its
        // first call.
        return nullptr;
    }

    static MHD_Result request(void* self, MHD_Connection* connection, const char*,
                              const char* method, const char* version, const char*,
                              size_t* uploadSize, void** context) {
        auto& server = *static_cast<GuardedHttpServer*>(self);
        auto* state = static_cast<HttpConnectionState*>(*context);
        // First call of a request, with only the head read. The state becomes the request context,
        // and the head is judged.
        if (!state) {
            state = stateOf(connection);
            if (!state)
                return MHD_NO;
            *context = state;
            return begin(server, *state, method, version);
        }
        // Once a response is queued, for example an early refusal, any further body pieces are
        // taken and thrown away.
        if (state->answered) {
            *uploadSize = 0; // a body after the answer is dropped
            return MHD_YES;
        }
        // Only the size of a body piece is counted; setting uploadSize to 0 marks it consumed.
        // With maxBodyBytes 1000, pieces of 600 and 500 reach 1100, and the connection is dropped.
        if (*uploadSize > 0) {
            state->bodyRead += *uploadSize;
            *uploadSize = 0;
            // The library answers only before a body or after it: a chunked body that passes
            // the cap is cut here.
            return state->bodyRead > server.m_running.maxBodyBytes ? MHD_NO : MHD_YES;
        }
        // The last call, after the whole body: the request deadline ends and the service answers.
        server.m_watch->requestDone(state);
        return answer(server, *state);
    }

    static MHD_Result begin(GuardedHttpServer& server, HttpConnectionState& state,
                            const char* method, const char* version) {
        MHD_Connection* const connection = state.connection;
        HttpRequestCheck::Head head;
        head.begin = method;
        if (const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE))
            head.size = info->header_size;
        head.method = {method, std::strlen(method)};
        // head.target reads the library's buffer for the length the target had on arrival, and
        // head.received reads the copy taken then.
        head.target = {state.rawTarget ? state.rawTarget : "", std::size_t(state.target.size())};
        head.received = {state.target.constData(), std::size_t(state.target.size())};
        head.version = {version, std::strlen(version)};
        MHD_get_connection_values_n(connection, MHD_HEADER_KIND, collectField, &head.fields);
        // An unknown layout is warned about once per process, and the request is still judged.
        if (!HttpRequestCheck::laidOutAsExpected(head)) {
            static std::once_flag said;
            std::call_once(said, [] {
                qCWarning(lcHttp) << "libmicrohttpd lays out its copy of the request head in a"
                                     " way this server does not know: bytes it drops from a head"
                                     " go unnoticed";
            });
        }
        const HttpRequestCheck::Verdict verdict = HttpRequestCheck::judge(head);

        state.request.method = QByteArray(method);
        state.request.target = state.target;
        state.request.peer = state.peer;
        if (const char* authorization =
                MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Authorization"))
            state.request.authorization = QByteArray(authorization).trimmed();

        // A non-zero verdict status is sent as it is, without asking the service.
        if (verdict.status != 0)
            return queue(server, state, statusOnly(verdict.status));
        // With a limit of 4, a count of 5 from one address gets 503 with Retry-After 5; so does
        // any request during a stop. A limit of 0 or less disables the check.
        const int perAddress = server.m_running.maxConnectionsPerAddress;
        if (server.m_stopping ||
            (perAddress > 0 && server.m_watch->countFrom(state.peer) > perAddress))
            return queue(server, state, statusOnly(503, "5"));
        if (verdict.bodyFollows) {
            // A declared length over the cap gets 413 before any body is read. A chunked body has
            // no length and is capped piece by piece in request().
            if (!verdict.chunked && verdict.contentLength > server.m_running.maxBodyBytes)
                return queue(server, state, statusOnly(413));
            // The library says "100 Continue" when asked and hands the body over piece by piece.
            server.m_watch->bodyDeadline(&state);
            // MHD_YES with no response queued lets the library pass the body to later request()
            // calls.
            return MHD_YES;
        }
        // No body: the request is complete, so the deadline ends and the service answers at once.
        server.m_watch->requestDone(&state);
        return answer(server, state);
    }

    static MHD_Result answer(GuardedHttpServer& server, HttpConnectionState& state) {
        HttpResponse response;
        // An exception from the service becomes a logged 500 instead of leaving through the
        // library's C callback.
        try {
            response = server.m_service.respond(state.request);
        } catch (const std::exception& failure) {
            qCWarning(lcHttp) << "answering" << state.request.target << "failed:" << failure.what();
            response = statusOnly(500);
        }
        return queue(server, state, std::move(response));
    }

    static MHD_Result queue(GuardedHttpServer& server, HttpConnectionState& state,
                            HttpResponse response) {
        // Picks one source: an event stream, a sized body read by callback, or the bytes buffer,
        // which is also the fallback.
        MHD_Response* reply = nullptr;
        if (response.events) {
            // Client 0 means no subscription, either because a stop is in progress or because the
            // channel gave none. The reply then becomes 503 but keeps its finished callback.
            const std::uint64_t client =
                server.m_stopping ? 0
                                  : response.events->subscribe(state.peer, [c = state.connection] {
                                        MHD_resume_connection(c);
                                    });
            if (client == 0) {
                HttpResponse busy = statusOnly(503, "5");
                busy.finished = std::move(response.finished);
                response = std::move(busy);
            } else {
                state.events = response.events;
                state.eventClient = client;
                server.m_watch->streamStarted(&state, state.events, client);
                // Remembered so stop() can wake this channel's waiting streams.
                server.remember(state.events);
                // Unknown length: the stream lasts until readEvents ends it.
                reply = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kEventBlockBytes,
                                                          readEvents, &state, nullptr);
            }
        } else if (response.body) {
            state.bodyTotal = response.body->size();
            state.body = std::move(response.body);
            reply = MHD_create_response_from_callback(
                state.bodyTotal, std::max<std::size_t>(server.m_running.chunkBytes, 1024), readBody,
                &state, nullptr);
        }
        if (!reply)
            reply = MHD_create_response_from_buffer(std::size_t(response.bytes.size()),
                                                    response.bytes.data(), MHD_RESPMEM_MUST_COPY);
        if (!reply)
            return MHD_NO;
        if (!response.contentType.isEmpty())
            MHD_add_response_header(reply, MHD_HTTP_HEADER_CONTENT_TYPE,
                                    response.contentType.constData());
        for (const auto& [name, value] : response.headers)
            MHD_add_response_header(reply, name.constData(), value.constData());
        // One response per connection: nothing waits behind it, and the client knows.
        MHD_add_response_header(reply, MHD_HTTP_HEADER_CONNECTION, "close");
        // completed() reports through finished. answered makes request() drop any body that
        // follows.
        state.finished = std::move(response.finished);
        state.answered = true;
        const MHD_Result queued =
            MHD_queue_response(state.connection, unsigned(response.status), reply);
        // The queued response is held by the library, so this releases only this function's
        // reference.
        MHD_destroy_response(reply);
        return queued;
    }

    static ssize_t readBody(void* context, uint64_t, char* into, size_t most) {
        auto& state = *static_cast<HttpConnectionState*>(context);
        // A read of 0 bytes counts as the source failing: the reply ends with an error, and the
        // outcome says SourceFailed.
        const std::size_t got = state.body->read(into, most);
        if (got == 0) {
            state.sourceFailed = true;
            return MHD_CONTENT_READER_END_WITH_ERROR;
        }
        // bodyHanded, set against bodyTotal, tells the outcome how much was sent.
        state.bodyHanded += got;
        return ssize_t(got);
    }

    static ssize_t readEvents(void* context, uint64_t, char* into, size_t most) {
        auto& state = *static_cast<HttpConnectionState*>(context);
        GuardedHttpServer& server = *state.server;
        // A stalled stream, or a stop, ends the response with an error instead of waiting.
        if (state.stalled || server.m_stopping)
            return MHD_CONTENT_READER_END_WITH_ERROR;
        // The next event is fetched only once the current one is fully copied out; eventSeen is
        // the last number delivered.
        if (state.eventOffset >= state.eventBytes.size()) {
            bool parked = false;
            // nextOrPark returns an event after eventSeen. If none is ready, it runs the lambda,
            // which suspends the connection until the subscribe wake-up resumes it.
            const auto event = state.events->nextOrPark(
                state.eventClient, state.eventSeen, [&state, &server, &parked] {
                    // Under the channel's lock, which stop() takes after raising its flag.
                    if (server.m_stopping || state.stalled)
                        return false;
                    MHD_suspend_connection(state.connection);
                    parked = true;
                    return true;
                });
            if (!event)
                return parked ? 0 : MHD_CONTENT_READER_END_WITH_ERROR;
            state.eventSeen = event->number;
            // Copied inline and moved in: Qt's out-of-line assignment counts the shared bytes where
            // ThreadSanitizer cannot see it, and the publisher's release would look like a race.
            state.eventBytes = QByteArray(event->bytes);
            state.eventOffset = 0;
        }
        // Copies what fits: a 1500-byte event with most 1024 goes out as 1024 bytes, then 476 on
        // the next call.
        const std::size_t count =
            std::min(most, std::size_t(state.eventBytes.size() - state.eventOffset));
        std::memcpy(into, state.eventBytes.constData() + state.eventOffset, count);
        state.eventOffset += qsizetype(count);
        // Each write is reported to the watch, which times write stalls.
        server.m_watch->streamed(&state, count);
        return ssize_t(count);
    }

    // Runs once per request as it ends. It drops the event subscription, reports the outcome to
    // finished and frees the body source; the state stays until the connection closes.
    static void completed(void* self, MHD_Connection*, void** context,
                          MHD_RequestTerminationCode code) {
        auto& server = *static_cast<GuardedHttpServer*>(self);
        auto* state = static_cast<HttpConnectionState*>(*context);
        if (!state)
            return;
        if (state->eventClient != 0) {
            state->events->unsubscribe(state->eventClient);
            state->eventClient = 0;
        }
        if (state->finished) {
            HttpResponse::Outcome outcome;
            outcome.end = endOf(*state, code, server.m_stopping);
            outcome.total = state->bodyTotal;
            outcome.sent = state->bodyHanded;
            // Moved out and cleared before the call, so finished runs only once.
            const auto finished = std::move(state->finished);
            state->finished = nullptr;
            finished(outcome);
        }
        state->body.reset(); // the body's source (an open file) goes now
    }

    // Library messages go to the debug log, cut by vsnprintf to 511 bytes.
    static void log(void*, const char* format, va_list arguments) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        qCDebug(lcHttp) << "libmicrohttpd:" << QByteArray(text).trimmed().constData();
    }
};

GuardedHttpServer::GuardedHttpServer(HttpService& service)
    : m_service(service) {}

GuardedHttpServer::~GuardedHttpServer() {
    stop();
}

// Returns nullopt on success or when already listening, otherwise a failure text. Callbacks read
// m_running, so the limits in force are those copied here.
std::optional<QString> GuardedHttpServer::start(const QHostAddress& address, quint16 port) {
    if (isListening())
        return std::nullopt;
    m_running = m_limits;
    const ListenSocket::Opened socket = ListenSocket::open(address, port);
    if (socket.descriptor < 0)
        return socket.failure;
    m_stopping = false;
    // Each start gets a fresh refusal log and watch. The watch is given a way to wake one client
    // of a channel.
    m_refusals =
        std::make_unique<RefusalLog>(m_running.refusalWindow, m_running.maxRefusalAddresses);
    m_watch = std::make_unique<HttpConnectionWatch>(
        m_running.requestDeadline, m_running.writeStallTimeout,
        [](const std::shared_ptr<HttpEventChannel>& channel, std::uint64_t client) {
            channel->wake(client);
        });
    // serverThreads of 0 or less means the ideal thread count, with a floor of 2.
    const unsigned threads =
        unsigned(m_running.serverThreads > 0 ? m_running.serverThreads
                                             : std::max(2, QThread::idealThreadCount()));
    // The library counts its timeout in whole seconds of silence.
    const auto stallSeconds =
        unsigned(std::max<qint64>(1, (m_running.writeStallTimeout.count() + 999) / 1000));
    // The library's per-address limit is twice the configured one, so the configured limit is met
    // first by begin()'s 503. A negative setting counts as 0.
    const auto perAddress = unsigned(std::max(0, m_running.maxConnectionsPerAddress) * 2);
    // The connection limit is at least the thread count.
    MHD_OptionItem options[] = {
        {MHD_OPTION_EXTERNAL_LOGGER, intptr_t(&Callbacks::log), nullptr},
        {MHD_OPTION_LISTEN_SOCKET, socket.descriptor, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT,
         intptr_t(std::max<unsigned>(threads, unsigned(m_running.maxConnections))), nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, intptr_t(perAddress), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, intptr_t(stallSeconds), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, intptr_t(m_running.maxHeadBytes), nullptr},
        {MHD_OPTION_NOTIFY_CONNECTION, intptr_t(&Callbacks::connection), this},
        {MHD_OPTION_NOTIFY_COMPLETED, intptr_t(&Callbacks::completed), this},
        {MHD_OPTION_URI_LOG_CALLBACK, intptr_t(&Callbacks::target), this},
        {threads > 1 ? MHD_OPTION_THREAD_POOL_SIZE : MHD_OPTION_END, intptr_t(threads), nullptr},
        {MHD_OPTION_END, 0, nullptr},
    };
    // Suspend and resume are enabled for event streams that park.
    m_daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL |
                                    MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG,
                                0, &Callbacks::accept, this, &Callbacks::request, this,
                                MHD_OPTION_ARRAY, options, MHD_OPTION_END);
    // On failure the socket is closed here. The refusal log remains until the next start replaces
    // it.
    if (!m_daemon) {
        ::close(socket.descriptor);
        m_watch.reset();
        return QStringLiteral("server HTTP non avviato");
    }
    m_port = socket.port;
    return std::nullopt;
}

void GuardedHttpServer::stop() {
    if (!m_daemon)
        return;
    // Streams waiting for an event are woken to end: the library must not be stopped with a
    // connection suspended, and a stream sees the flag before it could wait again.
    m_stopping = true;
    {
        const std::lock_guard lock(m_channelsLock);
        for (const std::weak_ptr<HttpEventChannel>& weak : m_channels)
            if (const std::shared_ptr<HttpEventChannel> channel = weak.lock())
                channel->wakeAll();
        m_channels.clear();
    }
    MHD_stop_daemon(m_daemon); // closes the listening socket and every connection
    m_daemon = nullptr;
    // The watch goes after the daemon, since connection close notices still call into it.
    m_watch.reset();
    m_port = 0;
}

int GuardedHttpServer::connectionCount() const {
    // 0 when the server is not started.
    return m_watch ? m_watch->count() : 0;
}

void GuardedHttpServer::remember(const std::shared_ptr<HttpEventChannel>& channel) {
    const std::lock_guard lock(m_channelsLock);
    // Stored as weak pointers and compared with each live entry, so a channel is listed once.
    // Expired entries stay until stop() clears the list.
    const bool known = std::any_of(
        m_channels.begin(), m_channels.end(),
        [&channel](const std::weak_ptr<HttpEventChannel>& weak) { return weak.lock() == channel; });
    if (!known)
        m_channels.push_back(channel);
}
