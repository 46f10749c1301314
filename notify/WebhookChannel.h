#pragma once

#include "core/NotifySettings.h"
#include "notify/DeliveryChannel.h"

// The notification POSTed to a webhook, in the format its service reads (see WebhookPayload).
// A 2xx answer delivers it; a 4xx other than 408 and 429 refuses it; anything else is retried.
class WebhookChannel final : public DeliveryChannel {
public:
    WebhookChannel(QString url, NotifySettings::WebhookFormat format)
        : m_url(std::move(url))
        , m_format(format) {}

    QString name() const override { return QStringLiteral("webhook"); }
    void prepare(CurlTransfer& transfer) const override;
    Result result(CurlTransfer& transfer, CURLcode code, QString* reason) const override;

private:
    const QString m_url;
    const NotifySettings::WebhookFormat m_format;
};
