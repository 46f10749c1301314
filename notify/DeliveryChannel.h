#pragma once

#include "notify/Notification.h"

#include <QString>
#include <curl/curl.h>

class CurlTransfer;

// One road a notification takes (a webhook, e-mail): how a libcurl transfer is set up to carry
// it, and what its end means. Used on the sender's thread only.
class DeliveryChannel {
public:
    enum class Result {
        Delivered,
        Retry,  // a failure that may pass (no connection, a timeout, a busy server): again later
        Refused // the server refuses this message for good: it is dropped and counted
    };

    virtual ~DeliveryChannel() = default;

    // "webhook", "e-mail": the first word of the operator's reason.
    virtual QString name() const = 0;
    // Sets up `transfer` for its notification; the common options are already set.
    virtual void prepare(CurlTransfer& transfer) const = 0;
    // What a finished transfer means; `reason` says why when it was not delivered.
    virtual Result result(CurlTransfer& transfer, CURLcode code, QString* reason) const = 0;
};
