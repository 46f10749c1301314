#pragma once

#include "http/HttpLimits.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>

class HttpConnection;
class HttpService;

// One of a GuardedHttpServer's serving threads: it takes over accepted connections the gate let
// in and runs each to its close. Several share the load, as sending over the network costs a core
// per busy connection. Every function runs on the worker's thread.
class HttpWorker final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpWorker)

public:
    // `open` counts the connections of every worker; `ended` is called (on this thread) whenever
    // one of them closes.
    HttpWorker(HttpService& service, const HttpLimits& limits, std::atomic<int>& open,
               std::function<void()> ended);
    ~HttpWorker() override;

    // Serves the connected socket `descriptor` from `peer`; nothing of it has been read.
    void adopt(qintptr descriptor, const QString& peer);
    // Closes every connection at once; responses under way end as stopped.
    void shutdown();
    qint64 bufferedBytes() const;

private:
    void connectionClosed(HttpConnection* connection);

    HttpService& m_service;
    HttpLimits m_limits;
    std::atomic<int>& m_open;
    std::function<void()> m_ended;
    QSet<HttpConnection*> m_connections;
};
