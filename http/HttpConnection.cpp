#include "http/HttpConnection.h"

#include "http/HttpService.h"
#include "http/NativeSocket.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

namespace {

// Request bytes taken from the system per read.
constexpr qsizetype kReadPiece = 16 * 1024;
// Reads and writes per connection per turn of the event loop, so one busy client cannot keep the
// others of its thread waiting; the notifier brings it back on the next turn.
constexpr int kPiecesPerTurn = 4;
// A chunked body ends with its last chunk: "0" and an empty trailer.
constexpr QByteArrayView kLastChunk = "0\r\n\r\n";
constexpr QByteArrayView kLastChunkAfterData = "\r\n0\r\n\r\n";

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Where the head ends (just past its blank line), looking from `from`; -1 while it goes on.
qsizetype headEnd(const QByteArray& bytes, qsizetype from) {
    const qsizetype crlf = bytes.indexOf("\r\n\r\n", from);
    const qsizetype lf = bytes.indexOf("\n\n", from);
    if (crlf >= 0 && (lf < 0 || crlf + 2 <= lf))
        return crlf + 4;
    return lf >= 0 ? lf + 2 : -1;
}

} // namespace

HttpConnection::HttpConnection(qintptr descriptor, QString peer, HttpService& service,
                               const HttpLimits& limits, QObject* parent)
    : QObject(parent)
    , m_descriptor(descriptor)
    , m_peer(std::move(peer))
    , m_service(service)
    , m_limits(limits)
    , m_readNotifier(new QSocketNotifier(descriptor, QSocketNotifier::Read, this))
    , m_writeNotifier(new QSocketNotifier(descriptor, QSocketNotifier::Write, this)) {
    m_writeNotifier->setEnabled(false);
    m_deadline.setSingleShot(true);
    m_stall.setSingleShot(true);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &HttpConnection::readable);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &HttpConnection::writable);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::Head || m_phase == Phase::Body)
            close();
    });
    connect(&m_stall, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::Response)
            finish(HttpResponse::End::ClientStalled);
    });
    m_deadline.start(m_limits.requestDeadline);
}

HttpConnection::~HttpConnection() {
    // A response under way still gets its end told; the owner hears nothing more.
    blockSignals(true);
    abort();
}

void HttpConnection::abort() {
    if (m_phase == Phase::Response)
        finish(HttpResponse::End::ServerStopped);
    else
        close();
}

qint64 HttpConnection::bufferedBytes() const {
    return m_head.size() + m_chunkedTail.size() + qint64(m_outEnd - m_outBegin);
}

void HttpConnection::readable() {
    char piece[kReadPiece];
    for (int i = 0; i < kPiecesPerTurn && m_phase != Phase::Closed; ++i) {
        qsizetype wanted = kReadPiece;
        if (m_phase == Phase::Head)
            wanted = std::min<qsizetype>(wanted, qsizetype(m_limits.maxHeadBytes) - m_head.size());
        if (wanted <= 0) {
            close(); // a head this long is no request of the device
            return;
        }
        const qint64 got = NativeSocket::receive(m_descriptor, piece, wanted);
        if (got == NativeSocket::kWouldBlock)
            return;
        if (got == 0 || got == NativeSocket::kFailed) {
            if (m_phase != Phase::Response) {
                close(); // gone before its request was complete
            } else if (got == 0 && m_eventClient == 0) {
                // The client has sent all it will: the response goes on until a write fails.
                m_readNotifier->setEnabled(false);
            } else {
                finish(HttpResponse::End::ClientGone);
            }
            return;
        }
        if (m_phase == Phase::Head)
            takeHead(piece, qsizetype(got));
        else if (m_phase == Phase::Body)
            takeBody(piece, qsizetype(got));
        // During the response whatever comes after the request is dropped, so it neither piles
        // up nor, left unread, makes the close reset the connection under the response.
    }
}

void HttpConnection::takeHead(const char* bytes, qsizetype size) {
    const qsizetype from = std::max<qsizetype>(0, m_head.size() - 3);
    m_head.append(bytes, size);
    const qsizetype end = headEnd(m_head, from);
    if (end < 0)
        return; // the size cap is checked before the next read
    const QByteArray rest = m_head.mid(end);
    m_request = HttpRequestHead::parse(QByteArrayView(m_head).first(end));
    m_head = QByteArray();
    if (!m_request) {
        answerStatus(400);
        return;
    }
    if (!m_request->hasBody()) {
        answer();
        return;
    }
    if (m_request->contentLength > m_limits.maxBodyBytes) {
        answerStatus(413);
        return;
    }
    m_phase = Phase::Body;
    m_deadline.start(m_limits.requestDeadline); // the body gets its own deadline
    if (m_request->expectsContinue && rest.isEmpty()) {
        static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        NativeSocket::send(m_descriptor, kContinue, qint64(sizeof(kContinue) - 1));
    }
    if (!rest.isEmpty())
        takeBody(rest.constData(), rest.size());
}

void HttpConnection::takeBody(const char* bytes, qsizetype size) {
    if (m_request->chunked) {
        m_bodyRead += std::uint64_t(size);
        if (m_bodyRead > m_limits.maxBodyBytes) {
            answerStatus(413);
            return;
        }
        m_chunkedTail.append(bytes, size);
        m_chunkedTail = m_chunkedTail.right(kLastChunkAfterData.size());
        if (m_chunkedTail.endsWith(kLastChunkAfterData) ||
            (m_bodyRead == std::uint64_t(kLastChunk.size()) && m_chunkedTail == kLastChunk))
            answer();
        return;
    }
    // Bytes past the announced length would be another request, which is never served.
    m_bodyRead = std::min(m_bodyRead + std::uint64_t(size), m_request->contentLength);
    if (m_bodyRead == m_request->contentLength)
        answer();
}

void HttpConnection::answer() {
    HttpResponse response;
    try {
        response = m_service.respond(*m_request, m_peer);
    } catch (const std::exception&) {
        response = HttpResponse();
        response.status = 500;
    }
    startResponse(std::move(response));
}

void HttpConnection::answerStatus(int status) {
    HttpResponse response;
    response.status = status;
    startResponse(std::move(response));
}

void HttpConnection::startResponse(HttpResponse response) {
    m_deadline.stop();
    m_head = QByteArray();
    m_chunkedTail = QByteArray();
    m_phase = Phase::Response;
    m_response = std::move(response);
    m_reported = false;
    if (m_response.events) {
        // The wake comes on the publisher's thread: it only posts the write to this one, and the
        // posted call goes with this object should it close first.
        m_eventClient = m_response.events->subscribe([this] {
            QMetaObject::invokeMethod(
                this, [this] { writable(); }, Qt::QueuedConnection);
        });
        if (m_eventClient == 0) {
            HttpResponse busy;
            busy.status = 503;
            busy.extraHeaders = "Retry-After: 5\r\n";
            busy.finished = std::move(m_response.finished);
            m_response = std::move(busy);
        }
    }
    const std::uint64_t length = m_response.body ? m_response.body->size() : 0;
    m_bodyTotal = m_response.headersOnly ? 0 : length;

    QByteArray header = "HTTP/1.1 " + QByteArray::number(m_response.status) + ' ' +
                        reasonPhrase(m_response.status) + "\r\n";
    if (!m_response.contentType.isEmpty())
        header += "Content-Type: " + m_response.contentType + "\r\n";
    header += m_response.extraHeaders;
    if (m_eventClient != 0)
        header += "Cache-Control: no-cache\r\nConnection: close\r\n\r\n"; // ends with the close
    else
        header += "Content-Length: " + QByteArray::number(quint64(length)) +
                  "\r\nConnection: close\r\n\r\n";
    m_headerBytes = std::uint64_t(header.size());
    m_out.resize(std::max(std::size_t(header.size()),
                          std::size_t(std::min<std::uint64_t>(m_limits.chunkBytes, m_bodyTotal))));
    std::memcpy(m_out.data(), header.constData(), std::size_t(header.size()));
    m_outBegin = 0;
    m_outEnd = std::size_t(header.size());
    m_stall.start(m_limits.writeStallTimeout);
    writable();
}

void HttpConnection::writable() {
    if (m_phase != Phase::Response || m_reported)
        return;
    m_writeNotifier->setEnabled(false);
    for (int i = 0; i < kPiecesPerTurn; ++i) {
        if (m_outBegin == m_outEnd && m_eventClient != 0) {
            if (!takeNextEvent()) {
                m_stall.stop(); // nothing owed to the client until the next event
                return;
            }
        } else if (m_outBegin == m_outEnd) {
            if (m_bodyQueued == m_bodyTotal) {
                finish(HttpResponse::End::Complete);
                return;
            }
            const auto wanted =
                std::size_t(std::min<std::uint64_t>(m_out.size(), m_bodyTotal - m_bodyQueued));
            const std::size_t got = m_response.body->read(m_out.data(), wanted);
            if (got == 0) {
                finish(HttpResponse::End::SourceFailed);
                return;
            }
            m_bodyQueued += got;
            m_outBegin = 0;
            m_outEnd = got;
        }
        const qint64 sent = NativeSocket::send(m_descriptor, m_out.data() + m_outBegin,
                                               qint64(m_outEnd - m_outBegin));
        if (sent == NativeSocket::kFailed) {
            finish(HttpResponse::End::ClientGone);
            return;
        }
        if (sent == NativeSocket::kWouldBlock)
            break;
        m_outBegin += std::size_t(sent);
        m_sent += std::uint64_t(sent);
        m_stall.start(m_limits.writeStallTimeout); // the client took something
        if (m_outBegin != m_outEnd)
            break; // the system's buffer is full
    }
    m_writeNotifier->setEnabled(true); // back when there is room, or on the next turn
}

bool HttpConnection::takeNextEvent() {
    std::optional<HttpEventChannel::Event> event = m_response.events->after(m_eventSeen);
    if (!event)
        return false;
    m_eventSeen = event->number;
    const auto size = std::size_t(event->bytes.size());
    if (m_out.size() < size)
        m_out.resize(size);
    std::memcpy(m_out.data(), event->bytes.constData(), size);
    m_outBegin = 0;
    m_outEnd = size;
    if (!m_stall.isActive())
        m_stall.start(m_limits.writeStallTimeout);
    return true;
}

void HttpConnection::finish(HttpResponse::End end) {
    if (m_reported)
        return;
    m_reported = true;
    m_stall.stop();
    if (m_eventClient != 0) {
        m_response.events->unsubscribe(std::exchange(m_eventClient, 0));
    }
    HttpResponse::Outcome outcome;
    outcome.end = end;
    outcome.total = m_bodyTotal;
    outcome.sent = m_sent > m_headerBytes ? std::min(m_sent - m_headerBytes, m_bodyTotal) : 0;
    const auto finished = std::move(m_response.finished);
    m_response = HttpResponse(); // the body source (an open file) goes now
    m_out = std::vector<char>();
    m_outBegin = m_outEnd = 0;
    if (finished)
        finished(outcome);
    if (end == HttpResponse::End::Complete) {
        // Whatever the client sent meanwhile is taken first: unread, it would make the close a
        // reset, which can cost the client the end of the response.
        char piece[kReadPiece];
        for (int i = 0; i < kPiecesPerTurn; ++i)
            if (NativeSocket::receive(m_descriptor, piece, kReadPiece) <= 0)
                break;
    }
    close();
}

void HttpConnection::close() {
    if (m_phase == Phase::Closed)
        return;
    m_phase = Phase::Closed;
    m_deadline.stop();
    m_stall.stop();
    m_head = QByteArray();
    m_chunkedTail = QByteArray();
    // The notifiers go before the socket they watch.
    delete m_readNotifier;
    delete m_writeNotifier;
    m_readNotifier = m_writeNotifier = nullptr;
    NativeSocket::close(m_descriptor);
    Q_EMIT closed(this);
}
