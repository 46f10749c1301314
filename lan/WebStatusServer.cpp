#include "lan/WebStatusServer.h"

#include "http/MemoryBody.h"
#include "lan/LabHistory.h"
#include "lan/StatusPage.h"

#include <QDateTime>
#include <QJsonDocument>

namespace {

// The page builds itself from its own inline script and style and talks only to this server;
// the token may be in its address, so it is never passed on as a referrer.
constexpr char kPageHeaders[] =
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "X-Frame-Options: DENY\r\n"
    "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; "
    "style-src 'unsafe-inline'; connect-src 'self'; img-src data:; frame-ancestors 'none'\r\n";
constexpr char kDataHeaders[] = "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";

HttpResponse answer(int status, QByteArray type, QByteArray body, QByteArray headers = {}) {
    HttpResponse response;
    response.status = status;
    response.contentType = std::move(type);
    response.extraHeaders = std::move(headers);
    if (!body.isEmpty())
        response.body = std::make_unique<MemoryBody>(std::move(body));
    return response;
}

HttpResponse plain(int status, QByteArray text, QByteArray headers = {}) {
    return answer(status, "text/plain; charset=utf-8", text + '\n', std::move(headers));
}

// Compares in a time that does not depend on where the two first differ.
bool sameSecret(QByteArrayView given, QByteArrayView expected) {
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(expected[i] ^ (i < given.size() ? given[i] : 0));
    return difference == 0;
}

} // namespace

WebStatusServer::WebStatusServer(const LabHistory& history, QObject* parent)
    : QObject(parent)
    , m_history(history)
    , m_events(std::make_shared<HttpEventChannel>(kMaxEventClients))
    , m_latest(std::make_shared<LabSnapshot>())
    , m_http(*this) {
    HttpLimits limits;
    limits.maxBodyBytes = 0;  // GET only: a request with a body is refused
    limits.serverThreads = 2; // a page and its events are small
    // Every event client holds a connection; page loads, JSON and scrapes still get in.
    limits.maxConnections = kMaxEventClients + 32;
    m_http.setLimits(limits);
}

WebStatusServer::~WebStatusServer() {
    m_http.stop();
}

void WebStatusServer::setAccessToken(const QString& token) {
    m_token = token.toUtf8();
}

std::optional<QString> WebStatusServer::start(const QHostAddress& address, quint16 port) {
    return m_http.start(address, port);
}

void WebStatusServer::stop() {
    m_http.stop();
}

void WebStatusServer::publish(const std::shared_ptr<const LabSnapshot>& snapshot) {
    {
        const std::lock_guard lock(m_latestLock);
        m_latest = snapshot;
    }
    m_events->publish("data: " + QJsonDocument(snapshot->toJson()).toJson(QJsonDocument::Compact) +
                      "\n\n");
}

std::shared_ptr<const LabSnapshot> WebStatusServer::latest() const {
    const std::lock_guard lock(m_latestLock);
    return m_latest;
}

bool WebStatusServer::isAllowed(const QHostAddress&) const {
    return true; // anyone on the network may read; the token, when set, is asked per request
}

void WebStatusServer::refused(const QString&, std::uint64_t) {}

bool WebStatusServer::authorized(const HttpRequestHead& request) const {
    if (m_token.isEmpty())
        return true;
    static constexpr QByteArrayView kBearer = "bearer ";
    const QByteArray& header = request.authorization;
    if (header.size() > kBearer.size() &&
        QByteArrayView(header).first(kBearer.size()).compare(kBearer, Qt::CaseInsensitive) == 0 &&
        sameSecret(QByteArrayView(header).sliced(kBearer.size()).trimmed(), m_token))
        return true;
    const std::optional<QByteArray> query = request.query("token");
    return query && sameSecret(*query, m_token);
}

HttpResponse WebStatusServer::respond(const HttpRequestHead& request, const QString&) {
    if (request.method != "GET")
        return plain(405, "Solo GET", "Allow: GET\r\n");
    if (!authorized(request))
        return plain(401, "Token di accesso mancante o errato",
                     "WWW-Authenticate: Bearer realm=\"calidra\"\r\n");
    const QByteArray path = request.path();
    if (path == "/" || path == "/index.html")
        return answer(200, "text/html; charset=utf-8", StatusPageHtml(), kPageHeaders);
    if (path == "/events") {
        HttpResponse response;
        response.contentType = "text/event-stream; charset=utf-8";
        response.extraHeaders = "X-Accel-Buffering: no\r\n";
        response.events = m_events;
        // A client's first event is the newest state, so a new page shows it at once.
        if (m_events->published() == 0)
            m_events->publish(
                "data: " + QJsonDocument(latest()->toJson()).toJson(QJsonDocument::Compact) +
                "\n\n");
        return response;
    }
    if (path == "/api/status")
        return answer(200, "application/json",
                      QJsonDocument(latest()->toJson()).toJson(QJsonDocument::Compact),
                      kDataHeaders);
    if (path == "/api/history") {
        int minutes = LabHistory::kMinutes;
        if (const std::optional<QByteArray> value = request.query("minutes")) {
            bool ok = false;
            minutes = value->toInt(&ok);
            if (!ok || minutes < 1 || minutes > LabHistory::kMinutes)
                return plain(400, "minutes: da 1 a 30");
        }
        return answer(200, "application/json",
                      m_history.toJson(minutes, QDateTime::currentMSecsSinceEpoch()), kDataHeaders);
    }
    if (path == "/metrics")
        return answer(200, "text/plain; version=0.0.4; charset=utf-8", latest()->toMetrics(),
                      kDataHeaders);
    return plain(404, "Non trovato");
}
