#pragma once

#include "core/RefusalLog.h"
#include "http/GuardedHttpServer.h"
#include "http/HttpEventChannel.h"
#include "http/HttpLimits.h"
#include "http/HttpService.h"
#include "lan/AccessThrottle.h"
#include "lan/LabSnapshot.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class LabHistory;

// The read-only status page on the guarded HTTP server: "/" the page, "/events" its server-sent
// events (one per snapshot, a slow client skipping to the newest), "/api/status" and
// "/api/history?minutes=N" as JSON, "/metrics" for Prometheus; with the lab board on, "/lab" the
// board of every reactor on the broker, "/lab/events" its events and "/api/lab" as JSON. GET and
// HEAD only; nothing here changes anything in the console. With an access token every request must
// carry it, as "Authorization: Bearer <token>" or "?token=<token>", or gets 401; the right token
// always passes. Wrong tokens (not missing ones) are said in the operator log once per address a
// window, and an address that gives too many in a window gets 429 for its wrong ones for a window.
//
// Threads: created, started and stopped on the UI thread; publish() may be called from any
// thread; requests are answered on the server's threads from the last snapshot published.
class WebStatusServer final : public QObject, private HttpService {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebStatusServer)

public:
    // Page clients following the events at once, in all and from one address; the next get 503
    // until one goes.
    static constexpr int kMaxEventClients = 32;
    static constexpr int kMaxEventClientsPerAddress = 4;
    // Connections: enough that slow clients from many addresses leave room for the others.
    static constexpr int kMaxConnections = 512;
    static constexpr int kMaxConnectionsPerAddress = 8;
    // Wrong tokens from one address in a window before it is held off for a window.
    static constexpr int kMaxTokenFailures = 20;
    static constexpr std::chrono::milliseconds kTokenWindow = std::chrono::minutes(1);

    explicit WebStatusServer(const LabHistory& history, QObject* parent = nullptr);
    ~WebStatusServer() override;

    // Apply from the next start().
    void setAccessToken(const QString& token);
    void setLimits(const HttpLimits& limits) { m_http.setLimits(limits); }
    const HttpLimits& limits() const { return m_http.limits(); }
    void setTokenWindow(std::chrono::milliseconds window) { m_tokenWindow = window; }
    // The lab board's pages are answered (404 otherwise); set before start().
    void setLabBoard(bool on) { m_labBoard = on; }

    // Nothing when listening, otherwise the system's reason.
    std::optional<QString> start(const QHostAddress& address, quint16 port);
    void stop();
    bool isListening() const { return m_http.isListening(); }
    quint16 port() const { return m_http.port(); }

    // The state every answer is made of from now on; sent to the page clients as an event.
    void publish(const std::shared_ptr<const LabSnapshot>& snapshot);

    // The lab board as JSON; sent to the board's clients as an event.
    // `metrics` is added to "/metrics".
    void publishBoard(const QByteArray& json, const QByteArray& metrics = {});

    const HttpEventChannel& events() const { return *m_events; }
    const HttpEventChannel& boardEvents() const { return *m_boardEvents; }
    int connectionCount() const { return m_http.connectionCount(); }

Q_SIGNALS:
    // One operator-log line (wrong tokens); emitted on the server's threads.
    void logLine(const QString& line);

private:
    bool isAllowed(const QHostAddress& peer) const override;
    void refused(const QString& peer, std::uint64_t unreported) override;
    HttpResponse respond(const HttpRequest& request) override;
    HttpResponse route(const HttpRequest& request);
    enum class Credential { Missing, Wrong, Right };
    Credential credential(const HttpRequest& request) const;
    // A request without the right token, or from an address held off: its answer.
    std::optional<HttpResponse> refusal(const HttpRequest& request);
    std::shared_ptr<const LabSnapshot> latest() const;
    QByteArray latestBoard() const;
    HttpResponse eventStream(const HttpRequest& request,
                             const std::shared_ptr<HttpEventChannel>& channel,
                             const std::function<QByteArray()>& first);

    const LabHistory& m_history;
    QByteArray m_token; // read by the server's threads; changed only while stopped
    std::chrono::milliseconds m_tokenWindow = kTokenWindow;
    bool m_labBoard = false; // changed only while stopped
    std::shared_ptr<HttpEventChannel> m_events;
    std::shared_ptr<HttpEventChannel> m_boardEvents;
    mutable std::mutex m_latestLock;
    std::shared_ptr<const LabSnapshot> m_latest; // guarded by m_latestLock
    QByteArray m_board;                          // guarded by m_latestLock
    QByteArray m_boardMetrics;                   // guarded by m_latestLock
    std::mutex m_refusalLock;
    std::unique_ptr<AccessThrottle> m_throttle;  // guarded by m_refusalLock
    std::unique_ptr<RefusalLog> m_tokenRefusals; // guarded by m_refusalLock
    GuardedHttpServer m_http;                    // last: stopped before anything it calls into goes
};
