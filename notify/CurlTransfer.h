#pragma once

#include "notify/Notification.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <curl/curl.h>

// One libcurl transfer and everything it reads while it runs (header and recipient lists, the
// body, the MIME parts), freed together; it carries the notification it delivers, so a failed
// one goes back to its queue. Used on the sender's thread only.
class CurlTransfer final {
public:
    explicit CurlTransfer(Notification notification);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    CURL* handle() const { return m_handle; }
    const Notification& notification() const { return m_notification; }
    Notification takeNotification() { return std::move(m_notification); }

    // Kept here until the transfer ends.
    void setHeaders(const QList<QByteArray>& headers);       // CURLOPT_HTTPHEADER
    void setRecipients(const QList<QByteArray>& recipients); // CURLOPT_MAIL_RCPT
    void setPostBody(QByteArray body);                       // CURLOPT_POSTFIELDS
    void setMailBody(const QByteArray& text,
                     const char* type); // CURLOPT_MIMEPOST, quoted-printable
    // Copied by libcurl, which keeps its own copy of every string option.
    void set(CURLoption option, const QByteArray& value);

    // libcurl's words for what went wrong, or its error code's text.
    QString errorText(CURLcode code) const;

private:
    Notification m_notification;
    CURL* m_handle = nullptr;
    curl_slist* m_headers = nullptr;
    curl_slist* m_recipients = nullptr;
    curl_mime* m_mime = nullptr;
    QByteArray m_body;
    char m_error[CURL_ERROR_SIZE] = {};
};
