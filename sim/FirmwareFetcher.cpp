/*
 * Downloads a firmware image through one lazily created QNetworkAccessManager, feeding each chunk
 * into a SHA-256 hash and a byte count instead of storing it. fetch() resets the hash, size and
 * too-big flag, then connects the reply. readChunk() runs on every readyRead. complete() reads the
 * last bytes, releases the reply and emits finished with the first failure that applies: size,
 * network error, then HTTP status.
 */
#include "sim/FirmwareFetcher.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

FirmwareFetcher::FirmwareFetcher(QObject* parent)
    : QObject(parent) {}

FirmwareFetcher::~FirmwareFetcher() {
    if (m_reply) {
        // Disconnecting first keeps abort() from reaching complete() while this object is being
        // destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

bool FirmwareFetcher::fetch(const QUrl& url) {
    if (busy())
        return false;
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        // The device talks to the console on its own network; a desktop proxy must not intervene.
        m_manager->setProxy(QNetworkProxy::NoProxy);
    }
    m_hash.reset();
    m_size = 0;
    m_tooBig = false;
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &FirmwareFetcher::readChunk);
    connect(m_reply, &QNetworkReply::finished, this, &FirmwareFetcher::complete);
    return true;
}

void FirmwareFetcher::readChunk() {
    if (!m_reply || m_tooBig)
        return;
    const QByteArray chunk = m_reply->readAll();
    m_size += chunk.size();
    if (m_size > kMaxImageBytes) {
        m_tooBig = true;
        m_reply->abort(); // finished() follows and reports it
        return;
    }
    m_hash.addData(chunk);
}

void FirmwareFetcher::complete() {
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    readChunk();
    m_reply.clear();
    // deleteLater keeps the reply usable until the event loop runs, so the reads below still work.
    // Clearing m_reply before them makes busy() false and sends any second call straight out.
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray digest = m_hash.result().toHex();
    if (m_tooBig) {
        Q_EMIT finished(false, m_size, digest,
                        QStringLiteral("image larger than %1 bytes").arg(kMaxImageBytes));
    } else if (reply->error() != QNetworkReply::NoError) {
        Q_EMIT finished(false, m_size, digest, reply->errorString());
    } else if (status != 200) {
        Q_EMIT finished(false, m_size, digest, QStringLiteral("HTTP status %1").arg(status));
    } else {
        Q_EMIT finished(true, m_size, digest, QString());
    }
}
