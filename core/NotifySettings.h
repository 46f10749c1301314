#pragma once

#include <QString>
#include <QStringList>

class QSettings;

// The notifications' part of calidra.ini ([Notify]): where they go (a webhook, e-mail through an
// SMTP server) and which events are told. Off unless a webhook or an SMTP server is set.
struct NotifySettings {
    enum class WebhookFormat { Json, Ntfy, Slack };
    // The events that may be told, as chosen by Events= (a comma list of their names).
    enum Event : unsigned {
        Alarm = 1,     // "alarm": an alarm bit raised
        Emergency = 2, // "emergency": the device's emergency stop
        Link = 4,      // "link": the link lost while a preparation runs, and its return
        Ended = 8,     // "ended": a preparation ended
        Closing = 16,  // "closing": the console closing while a preparation runs
        AllEvents = 31
    };

    QString webhook; // http:// or https://, the notification POSTed there
    WebhookFormat webhookFormat = WebhookFormat::Json;
    QString smtpUrl; // smtp://host:port (STARTTLS when offered) or smtps://host:port
    QString from;
    QStringList to;
    QString username; // with a user name STARTTLS is required
    QString password; // never logged, never echoed
    unsigned events = AllEvents;

    bool enabled() const { return !webhook.isEmpty() || !smtpUrl.isEmpty(); }
    bool wants(Event event) const { return (events & event) != 0; }

    // Reads the [Notify] group; a value that cannot be used is left at its default and told in
    // one message per key, like the other keys ("Notify/To: valore non valido \"…\""). The
    // password is never part of a message.
    static QStringList Read(QSettings& settings, NotifySettings& target);
};
