/*
 * Builds a notification's e-mail: the header lines in order, then a body with CR LF line ends.
 */
#include "notify/MailMessage.h"

#include "notify/HeaderText.h"

#include <QDateTime>
#include <QRandomGenerator>

MailMessage MailMessage::Build(const QString& from, const QStringList& to, const Notification& n) {
    MailMessage mail;
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(n.timeMs);
    const QString domain = from.section(QLatin1Char('@'), 1);
    mail.headers << "Date: " + when.toString(Qt::RFC2822Date).toLatin1()
                 << "From: Calidra <" + from.toLatin1() + '>'
                 << "To: " + to.join(QStringLiteral(", ")).toLatin1()
                 << HeaderText::Field("Subject", n.title)
                 << "Message-ID: <" + QByteArray::number(n.timeMs) + '.' +
                        QByteArray::number(QRandomGenerator::global()->generate64(), 36) + "@" +
                        domain.toLatin1() + '>'
                 // Sent by a machine: no out-of-office replies, please (RFC 3834).
                 << "Auto-Submitted: auto-generated";
    QString body = HeaderText::VisibleText(n.text);
    // Carriage returns are already made visible by VisibleText, so this never produces CR CR LF.
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    mail.body = body.toUtf8() + "\r\n";
    return mail;
}
