#pragma once

#include "notify/Notification.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// The e-mail of a notification: its header lines (the subject is the title) and its plain-text
// body with CR LF line ends; the SMTP client adds the MIME structure and encodes the body.
struct MailMessage {
    QList<QByteArray> headers; // "Name: value"
    QByteArray body;           // UTF-8

    // `from` and `to` are bare addresses (calidra.ini's From= and To=, already checked).
    static MailMessage Build(const QString& from, const QStringList& to, const Notification& n);
};
