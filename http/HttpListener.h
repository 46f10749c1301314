#pragma once

#include "core/RefusalLog.h"
#include "http/HttpLimits.h"

#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <atomic>
#include <vector>

class HttpService;
class HttpWorker;

// The gate of a GuardedHttpServer, on a thread of its own: it accepts each connection, closes it
// at once when the service does not allow the peer (before a byte of it is read, with a refusal
// report at most once per address per window) and hands every other one to a serving thread in
// turn. Every function runs on the gate's thread.
class HttpListener final : public QTcpServer {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpListener)

public:
    // `workers` live on their own threads and outlive the listening.
    HttpListener(HttpService& service, const HttpLimits& limits, std::vector<HttpWorker*> workers,
                 std::atomic<int>& open);

    // Empty when listening, otherwise the system's reason.
    QString listenOn(const QHostAddress& address, quint16 port);
    // A connection closed somewhere: accepting goes on if it had stopped at the limit.
    void connectionEnded();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    HttpService& m_service;
    HttpLimits m_limits;
    std::vector<HttpWorker*> m_workers;
    std::size_t m_nextWorker = 0;
    std::atomic<int>& m_open;
    RefusalLog m_refusals;
};
