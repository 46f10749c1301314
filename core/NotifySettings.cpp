/*
 * Reads the [Notify] group into a NotifySettings, checking each key on its own and collecting one
 * Italian problem line per refused key. A refused key leaves the target's field as it was.
 * NotifyReader trims values, rejoins those that QSettings split at commas, and words the
 * complaints, while the check helpers bound length and refuse control characters. Cross-key rules
 * run last, after every key is read, and may clear the SMTP server or the password.
 */
#include "core/NotifySettings.h"

#include <QRegularExpression>
#include <QSettings>
#include <QUrl>
#include <algorithm>
#include <optional>

namespace {

constexpr qsizetype kLongestUrl = 2048;
constexpr qsizetype kLongestWord = 256;

// True for a space, any C0 control or DEL, so a value with an embedded space is refused.
bool hasSpaceOrControl(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() <= ' ' || c.unicode() == 127; });
}

// Unlike hasSpaceOrControl, a space passes, and C1 and other Unicode control characters are caught
// as well.
bool hasControl(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() < ' ' || c.unicode() == 127 || c.category() == QChar::Other_Control;
    });
}

// A bare ASCII address for the SMTP envelope and headers: no display name, nothing that would
// end or extend a header (a domain in another script is written in its ASCII form).
bool isMailAddress(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*$)"));
    return text.size() <= 254 && pattern.match(text).hasMatch();
}

// A URL with one of `schemes` and a host; credentials belong in Username and Password, where
// they are never echoed.
bool isUrl(const QString& text, std::initializer_list<const char*> schemes) {
    if (text.size() > kLongestUrl || hasSpaceOrControl(text))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() &&
           std::any_of(schemes.begin(), schemes.end(),
                       [&scheme](const char* s) { return scheme == QLatin1String(s); });
}

class NotifyReader {
public:
    NotifyReader(QSettings& settings, QStringList& problems)
        : m_settings(settings)
        , m_problems(problems) {}

    // The value of `key` under [Notify], trimmed; nothing when the key is absent.
    std::optional<QString> value(const char* key) const {
        const QVariant value = m_settings.value(QStringLiteral("Notify/") + QLatin1String(key));
        if (!value.isValid())
            return std::nullopt;
        // A value with commas reads as a list.
        if (value.typeId() == QMetaType::QStringList)
            return value.toStringList().join(QLatin1Char(',')).trimmed();
        return value.toString().trimmed();
    }

    void complain(const char* key, const QString& value) {
        m_problems
            << QStringLiteral("Notify/%1: valore non valido \"%2\"").arg(QLatin1String(key), value);
    }
    // For values that must not be shown.
    void complainQuietly(const char* key, const QString& why) {
        m_problems << QStringLiteral("Notify/%1: %2").arg(QLatin1String(key), why);
    }

private:
    QSettings& m_settings;
    QStringList& m_problems;
};

} // namespace

QStringList NotifySettings::Read(QSettings& settings, NotifySettings& target) {
    QStringList problems;
    NotifyReader read(settings, problems);

    if (const auto text = read.value("Webhook")) {
        // An empty value is accepted and clears the webhook. A refused value is never echoed, and
        // one carrying credentials gets its own message.
        if (text->isEmpty() || isUrl(*text, {"http", "https"}))
            target.webhook = *text;
        else if (QUrl(*text).userInfo().isEmpty())
            // Not shown: a webhook's path often is the service's secret (Slack, Mattermost).
            read.complainQuietly("Webhook", QStringLiteral("valore non valido (non mostrato)"));
        else
            read.complainQuietly("Webhook",
                                 QStringLiteral("credenziali nell'indirizzo non ammesse"));
    }
    if (const auto text = read.value("WebhookFormat")) {
        const QString format = text->toLower();
        // Compared lower-cased, so "Slack" and "NTFY" are accepted.
        if (format == QLatin1String("json"))
            target.webhookFormat = WebhookFormat::Json;
        else if (format == QLatin1String("ntfy"))
            target.webhookFormat = WebhookFormat::Ntfy;
        else if (format == QLatin1String("slack"))
            target.webhookFormat = WebhookFormat::Slack;
        else
            read.complain("WebhookFormat", *text);
    }
    if (const auto text = read.value("SmtpUrl")) {
        // Unlike Webhook, a refused SMTP URL without credentials is shown in the message, since
        // only one with user info carries a secret.
        if (text->isEmpty() || isUrl(*text, {"smtp", "smtps"}))
            target.smtpUrl = *text;
        else if (QUrl(*text).userInfo().isEmpty())
            read.complain("SmtpUrl", *text);
        else
            read.complainQuietly("SmtpUrl",
                                 QStringLiteral("credenziali nell'indirizzo non ammesse: "
                                                "vanno in Username e Password"));
    }
    if (const auto text = read.value("From")) {
        // An empty From is refused here, unlike an empty Webhook or SmtpUrl.
        if (isMailAddress(*text))
            target.from = *text;
        else
            read.complain("From", *text);
    }
    if (const auto text = read.value("To")) {
        QStringList addresses;
        for (const QString& part : text->split(QLatin1Char(','), Qt::SkipEmptyParts))
            addresses << part.trimmed();
        addresses.removeAll(QString());
        if (!addresses.isEmpty() &&
            std::all_of(addresses.cbegin(), addresses.cend(), isMailAddress))
            target.to = addresses;
        else
            read.complain("To", *text);
    }
    if (const auto text = read.value("Username")) {
        // Spaces are refused in a user name but allowed in the password below.
        if (!hasSpaceOrControl(*text) && text->size() <= kLongestWord)
            target.username = *text;
        else
            read.complain("Username", *text);
    }
    // Taken as written (spaces included); a refused one is never shown.
    if (const QVariant value = settings.value(QStringLiteral("Notify/Password")); value.isValid()) {
        // Read straight from QSettings rather than through NotifyReader, so leading and trailing
        // spaces stay part of the password. Up to 256 characters are allowed, with no control
        // characters.
        const QString text = value.typeId() == QMetaType::QStringList
                                 ? value.toStringList().join(QLatin1Char(','))
                                 : value.toString();
        if (!hasControl(text) && text.size() <= kLongestWord)
            target.password = text;
        else
            read.complainQuietly("Password", QStringLiteral("valore non valido (non mostrato)"));
    }
    if (const auto text = read.value("Events")) {
        static const struct {
            const char* name;
            Event event;
        } kNames[] = {{"alarm", Alarm},
                      {"emergency", Emergency},
                      {"link", Link},
                      {"ended", Ended},
                      {"closing", Closing}};
        unsigned chosen = 0;
        bool bad = false;
        // Split keeping empty parts, so a trailing comma or "alarm,,link" yields an empty name and
        // rejects the whole value. "Alarm, link" gives 1|4 = 5.
        for (const QString& part : text->split(QLatin1Char(','))) {
            const QString name = part.trimmed().toLower();
            const auto* known =
                std::find_if(std::begin(kNames), std::end(kNames),
                             [&name](const auto& n) { return name == QLatin1String(n.name); });
            if (known == std::end(kNames))
                bad = true;
            else
                chosen |= known->event;
        }
        // Any unknown name refuses the whole value, leaving the events the target already held.
        if (bad || chosen == 0)
            read.complain("Events", *text);
        else
            target.events = chosen;
    }

    // E-mail needs both ends; a password with nobody to log in is never sent.
    if (!target.smtpUrl.isEmpty() && (target.from.isEmpty() || target.to.isEmpty())) {
        // These checks read the target, so they also apply to values it held before Read, not only
        // to keys found in this call.
        read.complainQuietly("SmtpUrl", QStringLiteral("servono From e To, e-mail non inviate"));
        // Cleared so that enabled() no longer counts the SMTP server.
        target.smtpUrl.clear();
    }
    if (!target.password.isEmpty() && target.username.isEmpty()) {
        read.complainQuietly("Password", QStringLiteral("ignorata senza Username"));
        target.password.clear();
    }
    return problems;
}
