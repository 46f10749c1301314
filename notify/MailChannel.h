#pragma once

#include "notify/DeliveryChannel.h"

#include <QStringList>

// The notification as an e-mail through an SMTP server: smtps:// is TLS from the start;
// smtp:// uses STARTTLS when the server offers it, and requires it when a user name is set, so a
// password never crosses the network in clear. A 5xx answer refuses the message; anything else
// that fails is retried. The password is never part of a reason.
class MailChannel final : public DeliveryChannel {
public:
    struct Account {
        QString url; // smtp://host:port or smtps://host:port
        QString from;
        QStringList to;
        QString username;
        QString password;
    };

    explicit MailChannel(Account account)
        : m_account(std::move(account)) {}

    QString name() const override { return QStringLiteral("e-mail"); }
    void prepare(CurlTransfer& transfer) const override;
    Result result(CurlTransfer& transfer, CURLcode code, QString* reason) const override;

private:
    const Account m_account;
};
