/*
 * Serves the console's status over HTTP: the status page and, when m_labBoard is set, the lab
 * board page, their JSON, Prometheus-style metrics and two server-sent event streams. publish()
 * and publishBoard() keep the newest state under m_latestLock and push it as one event into each
 * stream's channel, and requests read it back through latest() and latestBoard(). Every request
 * passes respond(): the method first, then the token when one is set, then route(). Wrong tokens
 * are counted per address by a throttle and logged through a refusal log, both made by start().
 */
#include "lan/WebStatusServer.h"

#include "lan/LabBoardPage.h"
#include "lan/LabHistory.h"
#include "lan/StatusPage.h"

#include <QDateTime>
#include <QJsonDocument>
#include <algorithm>

namespace {

using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

// The page builds itself from its own inline script and style and talks only to this server;
// the token may be in its address, so it is never passed on as a referrer.
Headers pageHeaders() {
    // Only inline script and style may run, and fetches and event streams may go only to this
    // origin. Images may come only as data: URLs, and no other site may frame the page. no-store
    // keeps a page whose address may hold the token out of caches.
    return {{"Cache-Control", "no-store"},
            {"X-Content-Type-Options", "nosniff"},
            {"Referrer-Policy", "no-referrer"},
            {"X-Frame-Options", "DENY"},
            {"Content-Security-Policy",
             "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
             "connect-src 'self'; img-src data:; frame-ancestors 'none'"}};
}

Headers dataHeaders() {
    return {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
}

HttpResponse answer(int status, QByteArray type, QByteArray body, Headers headers = {}) {
    HttpResponse response;
    response.status = status;
    response.contentType = std::move(type);
    response.headers = std::move(headers);
    response.bytes = std::move(body);
    return response;
}

HttpResponse plain(int status, QByteArray text, Headers headers = {}) {
    return answer(status, "text/plain; charset=utf-8", text + '\n', std::move(headers));
}

// Compares in a time that does not depend on where the two first differ.
bool sameSecret(QByteArrayView given, QByteArrayView expected) {
    // Starts at 1 when the lengths differ and always walks all of expected, reading 0 past the end
    // of given, so the time depends only on the token's length. Example: "abd" against "abc"
    // differs only at the last byte and still takes three steps, while "abcd" against "abc" fails
    // on its length alone.
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(expected[i] ^ (i < given.size() ? given[i] : 0));
    return difference == 0;
}

// "1" to "30", digits only: no sign, space or anything after the number.
std::optional<int> minutesAsked(const QByteArray& value) {
    // At most two characters, all digits, so toInt cannot overflow or take a sign: "05" gives 5.
    // "0", "+5", " 5" and "100" are refused, as is anything above LabHistory::kMinutes.
    if (value.isEmpty() || value.size() > 2 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int minutes = value.toInt();
    if (minutes < 1 || minutes > LabHistory::kMinutes)
        return std::nullopt;
    return minutes;
}

} // namespace

// Each page has its own event channel with the same client limits. m_latest starts as a default
// snapshot, so latest() has one to return before the first publish().
WebStatusServer::WebStatusServer(const LabHistory& history, QObject* parent)
    : QObject(parent)
    , m_history(history)
    , m_events(std::make_shared<HttpEventChannel>(kMaxEventClients, kMaxEventClientsPerAddress))
    , m_boardEvents(
          std::make_shared<HttpEventChannel>(kMaxEventClients, kMaxEventClientsPerAddress))
    , m_latest(std::make_shared<LabSnapshot>())
    , m_http(*this) {
    HttpLimits limits;
    limits.maxBodyBytes = 0;  // GET and HEAD only: a request with a body is refused
    limits.serverThreads = 2; // a page and its events are small
    limits.maxConnections = kMaxConnections;
    limits.maxConnectionsPerAddress = kMaxConnectionsPerAddress;
    m_http.setLimits(limits);
}

// Stops the server first, while every member its requests read is still alive.
WebStatusServer::~WebStatusServer() {
    m_http.stop();
}

// Kept as UTF-8 bytes, the form sameSecret() compares; an empty token turns off the check in
// respond().
void WebStatusServer::setAccessToken(const QString& token) {
    m_token = token.toUtf8();
}

std::optional<QString> WebStatusServer::start(const QHostAddress& address, quint16 port) {
    // Made anew only when not listening, so a start() on a running server keeps the failure
    // counts, while each fresh start begins with none. refusal() uses both, so start() must come
    // before any request.
    if (!m_http.isListening()) {
        m_throttle = std::make_unique<AccessThrottle>(kMaxTokenFailures, m_tokenWindow,
                                                      m_http.limits().maxRefusalAddresses);
        m_tokenRefusals =
            std::make_unique<RefusalLog>(m_tokenWindow, m_http.limits().maxRefusalAddresses);
    }
    return m_http.start(address, port);
}

void WebStatusServer::stop() {
    m_http.stop();
}

// Stored before it is sent, so a later latest() returns this snapshot or a newer one. Compact JSON
// has no line breaks, which keeps it a single data line of one event.
void WebStatusServer::publish(const std::shared_ptr<const LabSnapshot>& snapshot) {
    {
        const std::lock_guard lock(m_latestLock);
        m_latest = snapshot;
    }
    m_events->publish("data: " + QJsonDocument(snapshot->toJson()).toJson(QJsonDocument::Compact) +
                      "\n\n");
}

// The board JSON and its metrics are replaced together under the lock, so /metrics reads a
// matching pair.
void WebStatusServer::publishBoard(const QByteArray& json, const QByteArray& metrics) {
    {
        const std::lock_guard lock(m_latestLock);
        m_board = json;
        m_boardMetrics = metrics;
    }
    m_boardEvents->publish("data: " + json + "\n\n");
}

QByteArray WebStatusServer::latestBoard() const {
    const std::lock_guard lock(m_latestLock);
    return m_board.isEmpty() ? QByteArrayLiteral("{\"reactors\":[],\"ignored_messages\":0}")
                             : m_board;
}

std::shared_ptr<const LabSnapshot> WebStatusServer::latest() const {
    const std::lock_guard lock(m_latestLock);
    return m_latest;
}

bool WebStatusServer::isAllowed(const QHostAddress&) const {
    return true; // anyone on the network may read; the token, when set, is asked per request
}

void WebStatusServer::refused(const QString&, std::uint64_t) {}

WebStatusServer::Credential WebStatusServer::credential(const HttpRequest& request) const {
    // Both places are compared, whatever the first gave, so the time taken tells nothing.
    static constexpr QByteArrayView kBearer = "bearer ";
    const QByteArray& header = request.authorization;
    // Only a header longer than "bearer ", starting with it in any case, counts. "Basic abc" or a
    // bare "Bearer " matches nothing, yet still makes the credential Wrong rather than Missing.
    const bool bearer =
        header.size() > kBearer.size() &&
        QByteArrayView(header).first(kBearer.size()).compare(kBearer, Qt::CaseInsensitive) == 0;
    const bool headerRight =
        bearer && sameSecret(QByteArrayView(header).sliced(kBearer.size()).trimmed(), m_token);
    const std::optional<QByteArray> query = request.query("token");
    const bool queryRight = query && sameSecret(*query, m_token);
    if (headerRight || queryRight)
        return Credential::Right;
    // Missing only when there is neither an Authorization header nor a token parameter; anything
    // else is counted as a guess.
    return header.isEmpty() && !query ? Credential::Missing : Credential::Wrong;
}

std::optional<HttpResponse> WebStatusServer::refusal(const HttpRequest& request) {
    // The right token always passes, held off or not: a host that sends wrong ones (or a scraper
    // beside it on the same address) cannot lock the owner of the token out. A request without a
    // token is no guess: 401, neither counted nor said.
    const Credential given = credential(request);
    if (given == Credential::Right)
        return std::nullopt;
    const auto missing = [] {
        return plain(401, "Token di accesso mancante o errato",
                     {{"WWW-Authenticate", "Bearer realm=\"calidra\""}});
    };
    if (given == Credential::Missing)
        return missing();
    const AccessThrottle::Clock::time_point now = AccessThrottle::Clock::now();
    bool heldOff = false;
    bool holdStarts = false;
    std::optional<std::uint64_t> unreported;
    {
        const std::lock_guard lock(m_refusalLock);
        // The hold is checked first, and a failure is recorded only when no hold is on. The
        // throttle and the refusal log change under one lock, and the lines are emitted after it
        // is released.
        heldOff = m_throttle->heldOff(request.peer, now);
        if (!heldOff)
            holdStarts = m_throttle->failed(request.peer, now);
        // A value comes back when a line is due; above zero it is added to the line as the other
        // refused requests.
        unreported = m_tokenRefusals->refuse(request.peer, now);
    }
    if (unreported) {
        QString line =
            QStringLiteral("Pagina di stato: token di accesso errato da ") + request.peer;
        if (*unreported > 0)
            line += QStringLiteral(" (altre %1 richieste rifiutate)").arg(*unreported);
        Q_EMIT logLine(line);
    }
    if (holdStarts)
        Q_EMIT logLine(QStringLiteral("Pagina di stato: %1 respinto per %2 s dopo %3 token errati")
                           .arg(request.peer)
                           .arg(std::chrono::ceil<std::chrono::seconds>(m_tokenWindow).count())
                           .arg(kMaxTokenFailures));
    if (heldOff) {
        // Rounded up to whole seconds: a window of 90.5 s is told as 91.
        const auto retry = std::chrono::ceil<std::chrono::seconds>(m_tokenWindow).count();
        return plain(429, "Troppi tentativi con un token errato: riprovare più tardi",
                     {{"Retry-After", QByteArray::number(qint64(retry))}});
    }
    return missing();
}

HttpResponse WebStatusServer::respond(const HttpRequest& request) {
    if (request.method != "GET" && request.method != "HEAD")
        return plain(405, "Solo GET e HEAD", {{"Allow", "GET, HEAD"}});
    if (!m_token.isEmpty())
        if (std::optional<HttpResponse> refused = refusal(request))
            return std::move(*refused);
    return route(request);
}

HttpResponse WebStatusServer::route(const HttpRequest& request) {
    const QByteArray path = request.path();
    if (path == "/" || path == "/index.html")
        return answer(200, "text/html; charset=utf-8", StatusPageHtml(), pageHeaders());
    if (path == "/events")
        return eventStream(request, m_events, [this] {
            return QJsonDocument(latest()->toJson()).toJson(QJsonDocument::Compact);
        });
    // These paths exist only while m_labBoard is set; otherwise they end in 404.
    if (m_labBoard && (path == "/lab" || path == "/lab/"))
        return answer(200, "text/html; charset=utf-8", LabBoardPageHtml(), pageHeaders());
    if (m_labBoard && path == "/lab/events")
        return eventStream(request, m_boardEvents, [this] { return latestBoard(); });
    if (m_labBoard && path == "/api/lab")
        return answer(200, "application/json", latestBoard(), dataHeaders());
    if (path == "/api/status")
        return answer(200, "application/json",
                      QJsonDocument(latest()->toJson()).toJson(QJsonDocument::Compact),
                      dataHeaders());
    if (path == "/api/history") {
        int minutes = LabHistory::kMinutes;
        if (const std::optional<QByteArray> value = request.query("minutes")) {
            const std::optional<int> asked = minutesAsked(*value);
            // A bad value is refused with 400, not clamped; without the parameter, all
            // LabHistory::kMinutes minutes are sent.
            if (!asked)
                return plain(400, "minutes: da 1 a 30");
            minutes = *asked;
        }
        return answer(200, "application/json",
                      m_history.toJson(minutes, QDateTime::currentMSecsSinceEpoch()),
                      dataHeaders());
    }
    if (path == "/metrics") {
        // The snapshot's metrics first, then the board's, read under the lock publishBoard()
        // writes them under.
        QByteArray metrics = latest()->toMetrics();
        {
            const std::lock_guard lock(m_latestLock);
            metrics += m_boardMetrics;
        }
        return answer(200, "text/plain; version=0.0.4; charset=utf-8", metrics, dataHeaders());
    }
    return plain(404, "Non trovato");
}

HttpResponse WebStatusServer::eventStream(const HttpRequest& request,
                                          const std::shared_ptr<HttpEventChannel>& channel,
                                          const std::function<QByteArray()>& first) {
    HttpResponse response;
    response.contentType = "text/event-stream; charset=utf-8";
    response.headers = {{"Cache-Control", "no-cache"}, {"X-Accel-Buffering", "no"}};
    if (request.method == "HEAD")
        return response; // what a GET would start with, and no stream to hold
    response.events = channel;
    // A client's first event is the newest state, so a new page shows it at once.
    if (channel->published() == 0)
        channel->publish("data: " + first() + "\n\n");
    return response;
}
