/*
 * Turns a notification into one HTTP POST on a curl transfer and grades the answer. prepare builds
 * the body and headers for the configured format and limits the transfer to http and https; result
 * maps the transport code and HTTP status to delivered, refused or retry.
 */
#include "notify/WebhookChannel.h"

#include "notify/CurlTransfer.h"
#include "notify/WebhookPayload.h"

void WebhookChannel::prepare(CurlTransfer& transfer) const {
    WebhookPayload payload = WebhookPayload::Build(m_format, transfer.notification());
    // Small bodies: no "100 Continue" round trip first.
    payload.headers << "Expect:";
    transfer.set(CURLOPT_URL, m_url.toUtf8());
    transfer.set(CURLOPT_PROTOCOLS_STR, "http,https");
    transfer.setHeaders(payload.headers);
    transfer.setPostBody(std::move(payload.body));
}

DeliveryChannel::Result WebhookChannel::result(CurlTransfer& transfer, CURLcode code,
                                               QString* reason) const {
    if (code != CURLE_OK) {
        *reason = transfer.errorText(code);
        return Result::Retry;
    }
    long status = 0;
    curl_easy_getinfo(transfer.handle(), CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && status < 300)
        return Result::Delivered;
    *reason = QStringLiteral("HTTP %1").arg(status);
    // 408 (request timeout) and 429 (too many requests) can succeed later, so they are retried
    // with the rest; e.g. 404 refuses, while 503 or a failed connection retries.
    const bool refused = status >= 400 && status < 500 && status != 408 && status != 429;
    return refused ? Result::Refused : Result::Retry;
}
