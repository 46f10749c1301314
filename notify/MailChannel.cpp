/*
 * Sets up a transfer as one SMTP submission of the notification and tells what its end means.
 * prepare() builds the message, limits libcurl to smtp and smtps, asks for TLS, sets the envelope
 * sender and recipients in angle brackets, then the headers and the body. result() reads the
 * server's last reply code to choose between refusing and retrying.
 */
#include "notify/MailChannel.h"

#include "notify/CurlTransfer.h"
#include "notify/MailMessage.h"

void MailChannel::prepare(CurlTransfer& transfer) const {
    const MailMessage mail =
        MailMessage::Build(m_account.from, m_account.to, transfer.notification());
    transfer.set(CURLOPT_URL, m_account.url.toUtf8());
    // Any other scheme in the URL is rejected by libcurl instead of followed.
    transfer.set(CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    const bool login = !m_account.username.isEmpty();
    // CURLUSESSL_ALL fails the transfer when TLS cannot be had; CURLUSESSL_TRY goes on in clear.
    curl_easy_setopt(transfer.handle(), CURLOPT_USE_SSL,
                     long(login ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    if (login) {
        transfer.set(CURLOPT_USERNAME, m_account.username.toUtf8());
        transfer.set(CURLOPT_PASSWORD, m_account.password.toUtf8());
    }
    transfer.set(CURLOPT_MAIL_FROM, '<' + m_account.from.toLatin1() + '>');
    QList<QByteArray> recipients;
    for (const QString& to : m_account.to)
        recipients << '<' + to.toLatin1() + '>';
    transfer.setRecipients(recipients);
    transfer.setHeaders(mail.headers);
    transfer.setMailBody(mail.body, "text/plain; charset=UTF-8");
}

DeliveryChannel::Result MailChannel::result(CurlTransfer& transfer, CURLcode code,
                                            QString* reason) const {
    if (code == CURLE_OK)
        return Result::Delivered;
    // The reply stays 0 when no server answered, and that ends as Retry.
    long reply = 0;
    curl_easy_getinfo(transfer.handle(), CURLINFO_RESPONSE_CODE, &reply);
    *reason = transfer.errorText(code);
    // The server's last reply, when it is what failed (an earlier 250 would only mislead).
    if (reply >= 400 && !reason->contains(QString::number(reply)))
        *reason += QStringLiteral(" (SMTP %1)").arg(reply);
    if (!m_account.password.isEmpty())
        reason->replace(m_account.password, QStringLiteral("***"));
    // For example, 550 gives Refused, while 421 or 0 gives Retry.
    return reply >= 500 && reply < 600 ? Result::Refused : Result::Retry;
}
