/*
 * Builds the body and headers a webhook receives for one notification, in one of three formats.
 * JSON is a compact object holding the notification's details plus its fixed fields. ntfy is plain
 * text with the title, priority and click target as headers. Slack is a single "text" field
 * escaped by slackEscaped. Each case pushes Content-Type as the first header.
 */
#include "notify/WebhookPayload.h"

#include "notify/HeaderText.h"

#include <QDateTime>
#include <QJsonDocument>

namespace {

// Slack reads these three as markup; escaped, a preparation's name shows as typed. A zero-width
// space after "@" and between "](" keeps "@here", "@channel" and "[testo](link)" (Mattermost's
// mentions and Markdown links) as plain text that looks the same.
QString slackEscaped(QString text) {
    text = HeaderText::VisibleText(text);
    // The ampersand is replaced first so the "&" inside the entities added for < and > is not
    // escaped a second time.
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    text.replace(QLatin1Char('@'), QStringLiteral("@\u200b"));
    text.replace(QStringLiteral("]("), QStringLiteral("]\u200b("));
    return text;
}

} // namespace

WebhookPayload WebhookPayload::Build(NotifySettings::WebhookFormat format, const Notification& n) {
    WebhookPayload payload;
    switch (format) {
    case NotifySettings::WebhookFormat::Json: {
        // Starting from the details means the fixed keys inserted below overwrite any detail with
        // the same name, e.g. a detail called "title" is replaced by n.title.
        QJsonObject json = n.details;
        json.insert(QStringLiteral("event"), n.kind);
        json.insert(QStringLiteral("title"), n.title);
        json.insert(QStringLiteral("message"), n.text);
        json.insert(QStringLiteral("priority"), n.priority);
        json.insert(QStringLiteral("time_ms"), n.timeMs);
        json.insert(QStringLiteral("time"),
                    QDateTime::fromMSecsSinceEpoch(n.timeMs).toUTC().toString(Qt::ISODateWithMs));
        payload.body = QJsonDocument(json).toJson(QJsonDocument::Compact);
        payload.headers << "Content-Type: application/json";
        break;
    }
    case NotifySettings::WebhookFormat::Ntfy: {
        payload.body = HeaderText::VisibleText(n.text).toUtf8();
        payload.headers << "Content-Type: text/plain; charset=utf-8"
                        << "Title: " + HeaderText::Encode(n.title)
                        << "Priority: " + QByteArray::number(std::clamp(n.priority, 1, 5));
        const QString page = n.details.value(QStringLiteral("page_url")).toString();
        if (!page.isEmpty())
            payload.headers << "Click: " + HeaderText::Encode(page);
        break;
    }
    case NotifySettings::WebhookFormat::Slack: {
        const QJsonObject json{
            {QStringLiteral("text"), slackEscaped(n.title + QLatin1Char('\n') + n.text)}};
        payload.body = QJsonDocument(json).toJson(QJsonDocument::Compact);
        payload.headers << "Content-Type: application/json";
        break;
    }
    }
    return payload;
}
