#include "http/HttpListener.h"

#include "http/HttpService.h"
#include "http/HttpWorker.h"
#include "http/NativeSocket.h"

#include <QMetaObject>

namespace {

// The client as the operator reads it: an IPv4 client of a dual-stack socket as plain IPv4.
QHostAddress plainAddress(const QHostAddress& address) {
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4) : address;
}

} // namespace

HttpListener::HttpListener(HttpService& service, const HttpLimits& limits,
                           std::vector<HttpWorker*> workers, std::atomic<int>& open)
    : m_service(service)
    , m_limits(limits)
    , m_workers(std::move(workers))
    , m_open(open)
    , m_refusals(limits.refusalWindow, limits.maxRefusalAddresses) {}

QString HttpListener::listenOn(const QHostAddress& address, quint16 port) {
    // Qt asks the system for SO_REUSEADDR only: a port another program listens on stays refused.
    if (listen(address, port))
        return {};
    const QString reason = errorString();
    // Every address, IPv6 where the system has it; IPv4 alone otherwise.
    if (address == QHostAddress::Any && serverError() != QAbstractSocket::AddressInUseError &&
        listen(QHostAddress::AnyIPv4, port))
        return {};
    return reason.isEmpty() ? QStringLiteral("indirizzo non valido") : reason;
}

void HttpListener::connectionEnded() {
    if (isListening() && m_open < m_limits.maxConnections)
        resumeAccepting();
}

void HttpListener::incomingConnection(qintptr descriptor) {
    const QHostAddress peer = plainAddress(NativeSocket::peer(descriptor));
    if (!m_service.isAllowed(peer)) {
        NativeSocket::close(descriptor);
        const QString text = peer.toString();
        if (const auto unreported = m_refusals.refuse(text, RefusalLog::Clock::now()))
            m_service.refused(text, *unreported);
        return;
    }
    if (m_open >= m_limits.maxConnections) {
        // Accepted by the system in the same turn as the one that reached the limit.
        NativeSocket::close(descriptor);
        return;
    }
    ++m_open;
    if (m_open >= m_limits.maxConnections)
        pauseAccepting(); // the next clients wait in the system's accept queue
    HttpWorker* const worker = m_workers[m_nextWorker];
    m_nextWorker = (m_nextWorker + 1) % m_workers.size();
    QMetaObject::invokeMethod(
        worker, [worker, descriptor, peer = peer.toString()] { worker->adopt(descriptor, peer); });
}
