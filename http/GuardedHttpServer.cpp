#include "http/GuardedHttpServer.h"

#include "http/HttpListener.h"
#include "http/HttpWorker.h"

#include <QMetaObject>
#include <algorithm>

namespace {

// Runs `function` on the thread `object` lives on and waits for it.
template <typename Function>
void runOn(QObject* object, Function&& function) {
    QMetaObject::invokeMethod(object, std::forward<Function>(function),
                              Qt::BlockingQueuedConnection);
}

// Ends the objects's thread after handing the object back to `owner`, which deletes it.
template <typename Object>
void endThread(QThread& thread, Object*& object, QThread* owner) {
    if (!object)
        return;
    runOn(object, [object, owner] {
        object->shutdown();
        object->moveToThread(owner);
    });
    thread.quit();
    thread.wait();
    delete object;
    object = nullptr;
}

} // namespace

GuardedHttpServer::GuardedHttpServer(HttpService& service)
    : m_service(service) {}

GuardedHttpServer::~GuardedHttpServer() {
    stop();
}

std::optional<QString> GuardedHttpServer::start(const QHostAddress& address, quint16 port) {
    if (isListening())
        return std::nullopt;
    const int threads = m_limits.serverThreads > 0 ? m_limits.serverThreads
                                                   : std::max(2, QThread::idealThreadCount());
    std::vector<HttpWorker*> workers;
    m_open = 0;
    for (int i = 0; i < threads; ++i) {
        auto& slot = m_workers.emplace_back(std::make_unique<Worker>());
        slot->worker = new HttpWorker(m_service, m_limits, m_open, [this] {
            // On the worker's thread; the listener is there until every worker has ended.
            HttpListener* const listener = m_listener;
            QMetaObject::invokeMethod(listener, [listener] { listener->connectionEnded(); });
        });
        slot->thread.setObjectName(QStringLiteral("HttpWorker%1").arg(i));
        slot->worker->moveToThread(&slot->thread);
        slot->thread.start();
        workers.push_back(slot->worker);
    }
    m_listener = new HttpListener(m_service, m_limits, std::move(workers), m_open);
    m_gateThread.setObjectName(QStringLiteral("HttpGate"));
    m_listener->moveToThread(&m_gateThread);
    m_gateThread.start();
    QString failure;
    quint16 bound = 0;
    runOn(m_listener, [&failure, &bound, listener = m_listener, &address, port] {
        failure = listener->listenOn(address, port);
        bound = listener->serverPort();
    });
    if (!failure.isEmpty()) {
        stop();
        return failure;
    }
    m_port = bound;
    return std::nullopt;
}

void GuardedHttpServer::stop() {
    if (!m_listener)
        return;
    QThread* const owner = QThread::currentThread();
    // The gate first, so no connection is handed over any more; the listener object stays until
    // the workers, which tell it when a connection ends, are gone.
    runOn(m_listener, [listener = m_listener, owner] {
        listener->close();
        listener->moveToThread(owner);
    });
    m_gateThread.quit();
    m_gateThread.wait();
    for (const auto& slot : m_workers)
        endThread(slot->thread, slot->worker, owner);
    m_workers.clear();
    delete m_listener;
    m_listener = nullptr;
    m_port = 0;
}

qint64 GuardedHttpServer::bufferedBytes() const {
    qint64 bytes = 0;
    for (const auto& slot : m_workers)
        runOn(slot->worker, [&bytes, worker = slot->worker] { bytes += worker->bufferedBytes(); });
    return bytes;
}
