#pragma once

#include "http/GuardedHttpServer.h"
#include "http/HttpEventChannel.h"
#include "http/HttpLimits.h"
#include "http/HttpService.h"
#include "lan/LabSnapshot.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

class LabHistory;

// The read-only status page on the guarded HTTP server: "/" the page, "/events" its server-sent
// events (one per snapshot, a slow client skipping to the newest), "/api/status" and
// "/api/history?minutes=N" as JSON, "/metrics" for Prometheus. GET only; nothing here changes
// anything in the console. With an access token every request must carry it, as
// "Authorization: Bearer <token>" or "?token=<token>", or gets 401.
//
// Threads: created, started and stopped on the UI thread; publish() may be called from any
// thread; requests are answered on the server's threads from the last snapshot published.
class WebStatusServer final : public QObject, private HttpService {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebStatusServer)

public:
    // Page clients following the events at once; the next get 503 until one goes.
    static constexpr int kMaxEventClients = 32;

    explicit WebStatusServer(const LabHistory& history, QObject* parent = nullptr);
    ~WebStatusServer() override;

    // Apply from the next start().
    void setAccessToken(const QString& token);
    void setLimits(const HttpLimits& limits) { m_http.setLimits(limits); }

    // Nothing when listening, otherwise the system's reason.
    std::optional<QString> start(const QHostAddress& address, quint16 port);
    void stop();
    bool isListening() const { return m_http.isListening(); }
    quint16 port() const { return m_http.port(); }

    // The state every answer is made of from now on; sent to the page clients as an event.
    void publish(const std::shared_ptr<const LabSnapshot>& snapshot);

    const HttpEventChannel& events() const { return *m_events; }
    int connectionCount() const { return m_http.connectionCount(); }
    qint64 bufferedBytes() const { return m_http.bufferedBytes(); }

private:
    bool isAllowed(const QHostAddress& peer) const override;
    void refused(const QString& peer, std::uint64_t unreported) override;
    HttpResponse respond(const HttpRequestHead& request, const QString& peer) override;
    bool authorized(const HttpRequestHead& request) const;
    std::shared_ptr<const LabSnapshot> latest() const;

    const LabHistory& m_history;
    QByteArray m_token; // read by the server's threads; changed only while stopped
    std::shared_ptr<HttpEventChannel> m_events;
    mutable std::mutex m_latestLock;
    std::shared_ptr<const LabSnapshot> m_latest; // guarded by m_latestLock
    GuardedHttpServer m_http;                    // last: stopped before anything it calls into goes
};
