#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// Fetches a firmware image over HTTP, hashing it as it arrives instead of keeping it. Main thread.
class FirmwareFetcher final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FirmwareFetcher)

public:
    static constexpr qint64 kMaxImageBytes = 64 * 1024 * 1024;
    static constexpr int kTimeoutMs = 30000;

    explicit FirmwareFetcher(QObject* parent = nullptr);
    ~FirmwareFetcher() override;

    bool busy() const { return !m_reply.isNull(); }

    // Starts a download; returns false (and does nothing) while another one runs.
    bool fetch(const QUrl& url);

Q_SIGNALS:
    // `sha256` is lower-case hex; on failure `error` says why and the other values are partial.
    void finished(bool ok, qint64 size, const QByteArray& sha256, const QString& error);

private:
    void readChunk();
    void complete();

    QNetworkAccessManager* m_manager = nullptr; // created at the first download
    QPointer<QNetworkReply> m_reply;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    qint64 m_size = 0;
    bool m_tooBig = false;
};
