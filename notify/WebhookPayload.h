#pragma once

#include "core/NotifySettings.h"
#include "notify/Notification.h"

#include <QByteArray>
#include <QList>

// What a webhook receives for a notification, in the format the lab's service reads:
// - json: one object with "event", "title", "message", "priority", "time", "time_ms", "reactor",
//   "page_url" and the event's details (units in the names, as the status page's JSON);
// - ntfy: the message as plain text, the title and priority (1–5) in ntfy's headers, and the
//   status page as the notification's click target;
// - slack: {"text": …}, which Slack and Mattermost incoming webhooks show.
struct WebhookPayload {
    QByteArray body;
    QList<QByteArray> headers; // "Name: value", Content-Type first

    static WebhookPayload Build(NotifySettings::WebhookFormat format, const Notification& n);
};
