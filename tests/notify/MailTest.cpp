// E-mail through a real SMTP server (Debian's python3-aiosmtpd): the message as a mail reader
// decodes it, STARTTLS taken when offered and required with a user name, and the password in no
// output at all.
#include "NotifyTestSupport.h"
#include "core/AlarmBits.h"
#include "notify/MailChannel.h"
#include "notify/Notifier.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using NotifyTest::waitUntil;

// The password is set only in the case with a user; the TLS test then searches every failure line
// and every captured log message for this value, so it has to be a string nothing else in that
// output would contain.
const QString kSecret = QStringLiteral("s3gr3t0-Pw!");

// The chosen device name has a non-ASCII letter, so the Subject and the body must come back from
// the mail reader's decoding exactly as written; the temperature 123.4 is expected with a decimal
// comma.
TEST(MailTest, AMessageAsAMailReaderReadsIt) {
    NotifyTest::MailReceiver server;
    ASSERT_TRUE(server.start()) << "python3-aiosmtpd is installed by scripts/setup";
    NotifySettings settings;
    settings.smtpUrl = server.url();
    settings.from = QStringLiteral("calidra@lab.example");
    settings.to =
        QStringList{QStringLiteral("chi@lab.example"), QStringLiteral("capo@lab.example")};
    Notifier notifier(
        settings, QStringLiteral("http://reactor-pc:8080/"), [](const QString&) {},
        Notifier::Limits{});
    NotifyTest::EventFeed feed(notifier);
    feed.at(1'714'557'600'000, Events::DeviceChosen{QStringLiteral("Reattore Già")});
    // Fed one millisecond after the device was chosen, so the alarm's subject and text already
    // carry that device's name.
    feed.at(1'714'557'600'001, Events::AlarmChanged{Alarm::HighTemperature, true, 123.4f});

    // Only one mail is expected from these two events, so the first record is the alarm's message.
    ASSERT_TRUE(server.waitForRecords(1));
    const QJsonObject mail = server.record().front();
    const QJsonObject headers = mail[QStringLiteral("headers")].toObject();
    EXPECT_EQ(mail[QStringLiteral("from")].toString(), settings.from);
    // The envelope recipients are compared as a list, in the order the settings give them.
    EXPECT_EQ(mail[QStringLiteral("to")].toArray().toVariantList(),
              (QVariantList{settings.to[0], settings.to[1]}));
    EXPECT_EQ(headers[QStringLiteral("Subject")].toString(),
              QStringLiteral("Reattore Già: Temperatura reattore troppo alta"));
    EXPECT_EQ(headers[QStringLiteral("From")].toString(),
              QStringLiteral("Calidra <calidra@lab.example>"));
    EXPECT_EQ(headers[QStringLiteral("To")].toString(),
              QStringLiteral("chi@lab.example, capo@lab.example"));
    EXPECT_EQ(headers[QStringLiteral("Auto-Submitted")].toString(),
              QStringLiteral("auto-generated"));
    // The Date's value depends on when the mail was written, so only its presence is checked; the
    // Message-ID must end with the sender's domain.
    EXPECT_FALSE(headers[QStringLiteral("Date")].toString().isEmpty());
    EXPECT_TRUE(
        headers[QStringLiteral("Message-ID")].toString().endsWith(QStringLiteral("@lab.example>")));
    // SMTP lines end in CRLF; removing the carriage returns lets the expected text use plain
    // newlines.
    EXPECT_EQ(mail[QStringLiteral("text")].toString().remove(QLatin1Char('\r')),
              QStringLiteral("Allarme su Reattore Già: Temperatura reattore troppo alta.\n"
                             "Temperatura: 123,4 °C\n"
                             "Pagina: http://reactor-pc:8080/\n"));
}

TEST(MailTest, TlsWhenOfferedRequiredWithAUserAndThePasswordNeverShown) {
    const struct {
        const char* name;
        bool offerStartTls; // with a certificate the console does not trust
        bool withUser;
        const char* reason; // why it was not delivered; nullptr: delivered
    } cases[] = {
        {"no user, no STARTTLS offered: sent", false, false, nullptr},
        {"a user, no STARTTLS offered: not sent in clear", false, true,
         "e-mail: STARTTLS not supported."},
        {"STARTTLS offered: taken, and the server's certificate checked", true, false,
         "e-mail: SSL certificate problem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NotifyTest::LogCapture log;
        NotifyTest::MailReceiver server;
        // In the STARTTLS case the server offers it with a certificate the console does not trust,
        // so taking STARTTLS shows up as a certificate failure rather than a delivery.
        ASSERT_TRUE(server.start(c.offerStartTls));
        NotifySettings settings;
        settings.smtpUrl = server.url();
        settings.from = QStringLiteral("calidra@lab.example");
        settings.to = QStringList{QStringLiteral("chi@lab.example")};
        // Only the case with a user sets the password, and it is the one that must refuse to send
        // without STARTTLS.
        if (c.withUser) {
            settings.username = QStringLiteral("calidra");
            settings.password = kSecret;
        }
        QStringList lines;
        Notifier notifier(
            settings, {}, [&](const QString& line) { lines << line; }, Notifier::Limits{});
        NotifyTest::EventFeed feed(notifier);
        feed.at(1'714'557'599'999, Events::DeviceChosen{QStringLiteral("R1")});
        feed.at(1'714'557'600'000, Events::AlarmChanged{Alarm::HeaterFault, true, 50});
        if (c.reason) {
            ASSERT_TRUE(waitUntil([&] { return !lines.isEmpty(); }, 10s));
            EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Notifiche non recapitate: ") +
                                                 QLatin1String(c.reason)))
                << lines.first().toStdString();
            // A failed case must leave the server with no mail at all, not just a late failure
            // line.
            EXPECT_TRUE(server.record().empty());
        } else {
            ASSERT_TRUE(server.waitForRecords(1));
        }
        notifier.stop();
        // Failure lines and log messages are searched together, in every case, including the
        // delivered one.
        const QString everything = lines.join(QLatin1Char('\n')) + QLatin1Char('\n') +
                                   log.messages().join(QLatin1Char('\n'));
        EXPECT_FALSE(everything.contains(kSecret)) << everything.toStdString();
    }
}

// Long subjects (a long preparation or reactor name) are folded, never one line past what a
// server takes: each is delivered and reads back whole; the body's control characters are
// written visibly.
TEST(MailTest, LongSubjectsAreFoldedAndDelivered) {
    NotifyTest::MailReceiver server;
    ASSERT_TRUE(server.start());
    NotifySettings settings;
    settings.smtpUrl = server.url();
    settings.from = QStringLiteral("calidra@lab.example");
    settings.to = QStringList{QStringLiteral("chi@lab.example")};
    std::vector<std::unique_ptr<DeliveryChannel>> channels;
    channels.push_back(std::make_unique<MailChannel>(
        MailChannel::Account{settings.smtpUrl, settings.from, settings.to, {}, {}}));
    // A single mail channel with default limits; no Notifier, so the titles reach the subject
    // unchanged.
    NotificationSender sender(std::move(channels), {}, {});
    QStringList words;
    // Words "lotto0" to "lotto399" joined by spaces make the 3.1 KB subject, with many places to
    // fold.
    for (int i = 0; i < 400; ++i)
        words << QStringLiteral("lotto%1").arg(i);
    const QString titles[] = {
        words.join(QLatin1Char(' ')),                 // 3.1 KB of ASCII words
        QString(600, QChar(0x00E8)),                  // past 998 bytes once encoded
        QString(1500, QLatin1Char('x')),              // one word longer than any line
        QStringLiteral("R1: preparazione \"Lotto\""), // short: as it was
    };
    for (const QString& title : titles) {
        Notification n;
        n.kind = QStringLiteral("preparation_ended");
        n.title = title;
        // The text carries an escape sequence, a carriage return and a NUL; the expected body
        // shows each as a visible backslash escape.
        n.text = QStringLiteral("Fine\x1b[2J\r\x00.\nPagina: http://pc/");
        n.timeMs = 1'714'557'600'000;
        sender.post(n);
    }
    // One mail per title, four in all.
    ASSERT_TRUE(server.waitForRecords(std::size(titles)));
    sender.stop(0ms);
    // No refusal means the server took every folded header as it was written.
    EXPECT_EQ(sender.refused(), 0u);
    const auto record = server.record();
    for (std::size_t i = 0; i < std::size(titles); ++i) {
        SCOPED_TRACE(i);
        // Records are matched to titles by index, so the mails must arrive in the order they were
        // posted.
        const QJsonObject mail = record[i];
        EXPECT_EQ(mail[QStringLiteral("headers")].toObject()[QStringLiteral("Subject")].toString(),
                  titles[i]);
        const QString data = mail[QStringLiteral("data")].toString();
        // The header block is everything before the first blank line, split into its CRLF lines,
        // folded continuations included.
        const QStringList head =
            data.left(data.indexOf(QStringLiteral("\r\n\r\n"))).split(QStringLiteral("\r\n"));
        for (const QString& line : head) {
            // libcurl writes the multipart line with its own boundary: only the hard limit holds.
            const bool curlsOwn = line.startsWith(QStringLiteral("Content-Type: multipart/"));
            // "Subject: " is nine characters, so a subject line may reach 85; any other header
            // line at most 78.
            EXPECT_LE(line.size(), curlsOwn                                      ? 998
                                   : line.startsWith(QStringLiteral("Subject:")) ? 9 + 76
                                                                                 : 78)
                << line.toStdString();
        }
        // The body read back with carriage returns removed must show the control characters only
        // as escapes.
        EXPECT_EQ(mail[QStringLiteral("text")].toString().remove(QLatin1Char('\r')),
                  QStringLiteral("Fine\\x1b[2J\\r\\x00.\nPagina: http://pc/\n"));
    }
}

} // namespace
