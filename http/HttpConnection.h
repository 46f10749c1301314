#pragma once

#include "http/HttpLimits.h"
#include "http/HttpRequestHead.h"
#include "http/HttpResponse.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>
#include <vector>

class HttpService;
class QSocketNotifier;

// One accepted connection of a guarded HTTP server, from its request to the close after its one
// response. It reads the request head within a deadline and a size cap, reads (and drops) a small
// body, asks the service for the answer and streams the body chunk by chunk as the system takes
// it, never holding more than one chunk. A client that stops taking the response is dropped after
// the write-stall timeout. A response with an event channel streams the channel's newest event
// whenever the previous one has gone out, so it holds at most one event. Works on the bare socket
// (no Qt socket object): each chunk goes from the file to the system with one copy. Lives on one
// serving thread.
class HttpConnection final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpConnection)

public:
    // Takes the non-blocking connected socket `descriptor` over; the peer has been let in already.
    HttpConnection(qintptr descriptor, QString peer, HttpService& service, const HttpLimits& limits,
                   QObject* parent = nullptr);
    ~HttpConnection() override;

    // Closes at once; a response under way ends as stopped by the server.
    void abort();
    // Request bytes held and response bytes waiting for the system.
    qint64 bufferedBytes() const;

Q_SIGNALS:
    // The connection is over; emitted once. The owner deletes it (later, never inside the signal).
    void closed(HttpConnection* connection);

private:
    enum class Phase { Head, Body, Response, Closed };

    void readable();
    void takeHead(const char* bytes, qsizetype size);
    void takeBody(const char* bytes, qsizetype size);
    void answer();
    void answerStatus(int status);
    void startResponse(HttpResponse response);
    void writable();
    bool takeNextEvent(); // the channel's newest event into the output; false when none is newer
    void finish(HttpResponse::End end);
    void close();

    qintptr m_descriptor;
    QString m_peer;
    HttpService& m_service;
    HttpLimits m_limits;
    Phase m_phase = Phase::Head;
    QSocketNotifier* m_readNotifier;
    QSocketNotifier* m_writeNotifier;
    QTimer m_deadline;
    QTimer m_stall;

    QByteArray m_head; // the request head while it arrives, at most maxHeadBytes
    std::optional<HttpRequestHead> m_request;
    std::uint64_t m_bodyRead = 0;
    QByteArray m_chunkedTail; // the last bytes of a chunked body, to see its last chunk

    HttpResponse m_response;
    bool m_reported = true; // the response's end was told (nothing to tell before it starts)
    std::uint64_t m_headerBytes = 0;
    std::uint64_t m_bodyTotal = 0;
    std::uint64_t m_bodyQueued = 0; // body bytes read from the source
    std::uint64_t m_sent = 0;       // header and body bytes handed to the system
    std::vector<char> m_out;        // one chunk: the header first, then the body's pieces
    std::size_t m_outBegin = 0;     // what of m_out still waits for the system
    std::size_t m_outEnd = 0;

    std::uint64_t m_eventClient = 0; // subscribed to m_response.events while streaming
    std::uint64_t m_eventSeen = 0;
};
