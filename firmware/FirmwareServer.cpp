/*
 * Connects GuardedHttpServer to the firmware image. The server asks isAllowed about each peer,
 * reports refusals through refused, and calls respond for each request. respond opens a fresh
 * ImageStream and hands it over as the body, to be read in chunks. Every result, including the end
 * of a transfer reported through the response's finished callback, becomes a logLine signal. The
 * allow-list is shared between the UI thread and the server's threads and sits behind
 * m_allowedLock.
 */
#include "firmware/FirmwareServer.h"

#include "firmware/FirmwareServerError.h"
#include "firmware/ImageStream.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace {

QString interruption(HttpResponse::End end) {
    switch (end) {
    case HttpResponse::End::SourceFailed:
        return QStringLiteral("Lettura del file non riuscita");
    case HttpResponse::End::ServerStopped:
        return QStringLiteral("Server arrestato durante l'invio");
    case HttpResponse::End::Complete:
    case HttpResponse::End::ClientGone:
    case HttpResponse::End::ClientStalled:
        break;
    }
    // Complete, ClientGone and ClientStalled all reach this text. The only caller returns early on
    // Complete.
    return QStringLiteral("il client ha chiuso la connessione o non riceve più");
}

} // namespace

FirmwareServer::FirmwareServer(std::function<QString()> imagePath, QObject* parent)
    : QObject(parent)
    , m_imagePath(std::move(imagePath))
    , m_http(*this) {}

FirmwareServer::~FirmwareServer() {
    stop();
}

void FirmwareServer::setIoTimeout(std::chrono::milliseconds timeout) {
    HttpLimits limits = m_http.limits();
    // Clamped to at least 1 ms, so zero or negative input still gives a positive stall timeout.
    limits.writeStallTimeout = std::max(timeout, std::chrono::milliseconds(1));
    m_http.setLimits(limits);
}

void FirmwareServer::setAllowedClients(const QStringList& ipv4Addresses) {
    std::vector<quint32> allowed;
    for (const QString& text : ipv4Addresses) {
        bool isIpv4 = false;
        // Entries that do not parse as IPv4, once trimmed, are dropped without notice.
        const quint32 address = QHostAddress(text.trimmed()).toIPv4Address(&isIpv4);
        if (isIpv4)
            allowed.push_back(address);
    }
    // The list is built before locking, so the server's threads wait only for the swap.
    std::lock_guard lock(m_allowedLock);
    m_allowedClients = std::move(allowed);
}

void FirmwareServer::start(const QHostAddress& address, quint16 port) {
    if (const std::optional<QString> failure = m_http.start(address, port))
        throw FirmwareServerError(
            QStringLiteral("Impossibile aprire la porta HTTP %1: %2").arg(port).arg(*failure));
}

void FirmwareServer::stop() {
    m_http.stop();
}

bool FirmwareServer::isAllowed(const QHostAddress& peer) const {
    bool isIpv4 = false;
    const quint32 address = peer.toIPv4Address(&isIpv4);
    // A peer without an IPv4 form never matches, since the list holds only IPv4 values.
    if (!isIpv4)
        return false;
    std::lock_guard lock(m_allowedLock);
    return std::find(m_allowedClients.begin(), m_allowedClients.end(), address) !=
           m_allowedClients.end();
}

void FirmwareServer::refused(const QString& peer, std::uint64_t unreported) {
    QString line = QStringLiteral("Richiesta firmware rifiutata: ") + peer;
    // For example, unreported 3 appends a note of three further refusals.
    if (unreported > 0)
        line += QStringLiteral(" (altre %1 richieste rifiutate)").arg(unreported);
    log(line);
}

HttpResponse FirmwareServer::respond(const HttpRequest& request) {
    // HEAD gets the GET's answer without its body.
    if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
        // Other methods are answered 405 with no log line.
        HttpResponse notServed;
        notServed.status = 405;
        return notServed;
    }
    log(QStringLiteral("IP remoto -> ") + request.peer);
    log(QStringLiteral("Richiesta firmware"));
    try {
        return image();
    } catch (const std::exception& failure) {
        // A std::exception while preparing the image becomes a 500 with its message logged.
        HttpResponse error;
        error.status = 500;
        log(QStringLiteral("Errore -> ") + QString::fromLocal8Bit(failure.what()));
        return error;
    }
}

HttpResponse FirmwareServer::image() {
    const QString path = m_imagePath();
    auto image = std::make_unique<ImageStream>(path);
    HttpResponse response;
    switch (image->state()) {
    case ImageStream::State::Missing:
        // Missing or empty, never an empty 200: the device would flash a zero-byte image.
        response.status = 404;
        log(QStringLiteral("Errore -> FILE NOT FOUND"));
        return response;
    case ImageStream::State::Unreadable:
        response.status = 500;
        log(QStringLiteral("Errore -> Impossibile aprire il file ") + path);
        return response;
    case ImageStream::State::Open:
        break;
    }
    // Taken before the stream is moved into the body, so the callback can report, say, 1000 of
    // 4096 bytes.
    const std::uint64_t size = image->size();
    response.contentType = "application/octet-stream";
    response.body = std::move(image);
    // Told once the last byte is with the system, or when the download is given up.
    response.finished = [this, size](const HttpResponse::Outcome& outcome) {
        if (outcome.end == HttpResponse::End::Complete) {
            log(QStringLiteral("Finito!"));
            return;
        }
        log(QStringLiteral("Errore -> Invio interrotto dopo %1 di %2 byte: %3")
                .arg(outcome.sent)
                .arg(size)
                .arg(interruption(outcome.end)));
    };
    return response;
}
