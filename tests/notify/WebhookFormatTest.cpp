// The three webhook formats as a real HTTP receiver gets them, and header texts that stay one
// line whatever a name holds.
#include "NotifyTestSupport.h"
#include "notify/HeaderText.h"
#include "notify/NotificationSender.h"
#include "notify/WebhookChannel.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Builds one notification that exercises every format. The ASCII title can go into a header
// unencoded. The text holds <, & and >, letters that are not ASCII, and a newline. The details add
// reactor, page_url and temperature_celsius, which the JSON format lifts to its top level and ntfy
// turns into its Click header.
Notification sample() {
    Notification n;
    n.kind = QStringLiteral("alarm_raised");
    n.title = QStringLiteral("R1: Temperatura reattore troppo alta (3 volte)");
    n.text = QStringLiteral("Allarme su R1 <Lotto & co>: già 123,4 °C.\nPagina: http://pc:8080/");
    n.priority = 4;
    n.timeMs = 1'714'557'600'000;
    n.details = QJsonObject{{QStringLiteral("reactor"), QStringLiteral("R1")},
                            {QStringLiteral("page_url"), QStringLiteral("http://pc:8080/")},
                            {QStringLiteral("temperature_celsius"), 123.4}};
    return n;
}

// RFC 2047 words back to text, as ntfy and mail readers read them.
QString decoded(const QString& header) {
    // Reverses RFC 2047 B-encoding word by word. For a word of 16 characters, mid(10, 4) keeps the
    // 4 characters between the 10-character prefix and the 2-character "?=" suffix. Each encoded
    // word is decoded on its own, so a character split across two words would not come back whole.
    // Encoded words are appended with no space, and plain words get one only after existing text.
    QString text;
    for (const QString& word : header.split(QLatin1Char(' '))) {
        if (word.startsWith(QStringLiteral("=?UTF-8?B?")) && word.endsWith(QStringLiteral("?=")))
            text += QString::fromUtf8(
                QByteArray::fromBase64(word.mid(10, word.size() - 12).toLatin1()));
        else
            text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    return text;
}

// Sends one notification through each format to a live local HTTP receiver that records method,
// path, headers and body. Each format's check asserts what its service reads.
TEST(WebhookFormatTest, EachFormatAsItsServiceReadsIt) {
    NotifyTest::WebhookReceiver receiver;
    ASSERT_TRUE(receiver.start()) << "python3 is installed by scripts/setup";
    const Notification n = sample();
    // Each case pairs a format with its expected Content-Type and a check that sees the recorded
    // headers and body.
    const struct {
        NotifySettings::WebhookFormat format;
        const char* contentType;
        std::function<void(const QJsonObject& headers, const QString& body)> check;
    } cases[] = {
        {NotifySettings::WebhookFormat::Json, "application/json",
         [&](const QJsonObject&, const QString& body) {
             // JSON puts event, title, message and priority at the top level, beside the details
             // keys, time_ms and an ISO-8601 UTC time with milliseconds.
             const QJsonObject json = QJsonDocument::fromJson(body.toUtf8()).object();
             EXPECT_EQ(json[QStringLiteral("event")].toString(), n.kind);
             EXPECT_EQ(json[QStringLiteral("title")].toString(), n.title);
             EXPECT_EQ(json[QStringLiteral("message")].toString(), n.text);
             EXPECT_EQ(json[QStringLiteral("priority")].toInt(), 4);
             EXPECT_EQ(json[QStringLiteral("reactor")].toString(), QStringLiteral("R1"));
             EXPECT_EQ(json[QStringLiteral("page_url")].toString(),
                       QStringLiteral("http://pc:8080/"));
             EXPECT_DOUBLE_EQ(json[QStringLiteral("temperature_celsius")].toDouble(), 123.4);
             EXPECT_EQ(json[QStringLiteral("time_ms")].toInteger(), n.timeMs);
             EXPECT_EQ(json[QStringLiteral("time")].toString(),
                       QStringLiteral("2024-05-01T10:00:00.000Z"));
         }},
        {NotifySettings::WebhookFormat::Ntfy, "text/plain; charset=utf-8",
         [&](const QJsonObject& headers, const QString& body) {
             // ntfy sends the text as the body unchanged. Title and Priority travel as headers,
             // and Click comes from the details' page_url.
             EXPECT_EQ(body, n.text);
             EXPECT_EQ(headers[QStringLiteral("Title")].toString(), n.title); // ASCII: as it is
             EXPECT_EQ(headers[QStringLiteral("Priority")].toString(), QStringLiteral("4"));
             EXPECT_EQ(headers[QStringLiteral("Click")].toString(),
                       QStringLiteral("http://pc:8080/"));
         }},
        {NotifySettings::WebhookFormat::Slack, "application/json",
         [&](const QJsonObject&, const QString& body) {
             const QJsonObject json = QJsonDocument::fromJson(body.toUtf8()).object();
             // Slack gets a single "text" key: title and text joined by a newline, with <, & and >
             // turned into entities and the other letters left as they are.
             EXPECT_EQ(json.keys(), QStringList{QStringLiteral("text")});
             EXPECT_EQ(json[QStringLiteral("text")].toString(),
                       QStringLiteral("R1: Temperatura reattore troppo alta (3 volte)\n"
                                      "Allarme su R1 &lt;Lotto &amp; co&gt;: già 123,4 °C.\n"
                                      "Pagina: http://pc:8080/"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.format));
        // The receiver's record accumulates across cases, so this case's request is the one at
        // index `before`.
        const std::size_t before = receiver.record().size();
        std::vector<std::unique_ptr<DeliveryChannel>> channels;
        channels.push_back(std::make_unique<WebhookChannel>(receiver.url(), c.format));
        // A fresh sender per case, holding only this format's channel.
        NotificationSender sender(std::move(channels), {}, {});
        sender.post(n);
        // Waits until the request is recorded before stopping the sender with no grace time.
        ASSERT_TRUE(receiver.waitForRecords(before + 1));
        sender.stop(0ms);
        const QJsonObject request = receiver.record()[before];
        const QJsonObject headers = request[QStringLiteral("headers")].toObject();
        EXPECT_EQ(request[QStringLiteral("method")].toString(), QStringLiteral("POST"));
        // Every format posts to the same path of the receiver's URL.
        EXPECT_EQ(request[QStringLiteral("path")].toString(), QStringLiteral("/calidra"));
        EXPECT_EQ(headers[QStringLiteral("Content-Type")].toString(), QLatin1String(c.contentType));
        // Only the prefix is checked, so the text after "Calidra/" may change.
        EXPECT_TRUE(headers[QStringLiteral("User-Agent")].toString().startsWith(
            QStringLiteral("Calidra/")));
        c.check(headers, request[QStringLiteral("body")].toString());
    }
}

// A name that tries to alert the whole channel, link elsewhere or drive a terminal: Slack and
// Mattermost show it as text, ntfy's body carries no raw control character.
TEST(WebhookFormatTest, MentionsLinksAndControlsAreShownAsText) {
    NotifyTest::WebhookReceiver receiver;
    ASSERT_TRUE(receiver.start());
    Notification n = sample();
    // "@here" and "@channel" would alert a whole Slack or Mattermost channel, and "[clic](...)"
    // would render as a link.
    n.title = QStringLiteral("R1: @here @channel [clic](http://evil/)");
    // ESC, NUL and CR among ordinary text. The "\n" before "Pagina" is a real line break that
    // should survive.
    n.text = QStringLiteral("Lotto\x1b[31m\x00\r!\nPagina: http://pc:8080/");
    const struct {
        NotifySettings::WebhookFormat format;
        QString body; // as the receiver got it, after JSON where there is JSON
    } cases[] = {
        {NotifySettings::WebhookFormat::Slack,
         QStringLiteral("R1: @\u200bhere @\u200bchannel [clic]\u200b(http://evil/)\n"
                        "Lotto\\x1b[31m\\x00\\r!\nPagina: http://pc:8080/")},
        {NotifySettings::WebhookFormat::Ntfy,
         QStringLiteral("Lotto\\x1b[31m\\x00\\r!\nPagina: http://pc:8080/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.format));
        const std::size_t before = receiver.record().size();
        std::vector<std::unique_ptr<DeliveryChannel>> channels;
        channels.push_back(std::make_unique<WebhookChannel>(receiver.url(), c.format));
        NotificationSender sender(std::move(channels), {}, {});
        sender.post(n);
        ASSERT_TRUE(receiver.waitForRecords(before + 1));
        sender.stop(0ms);
        // Slack's body is JSON, so its "text" is compared after parsing, and ntfy's raw body as it
        // came.
        const QString body = receiver.record()[before][QStringLiteral("body")].toString();
        EXPECT_EQ(
            c.format == NotifySettings::WebhookFormat::Slack
                ? QJsonDocument::fromJson(body.toUtf8()).object()[QStringLiteral("text")].toString()
                : body,
            c.body);
    }
}

// A mail header field of any length folds into lines a server takes and reads back whole.
TEST(HeaderTextTest, FieldsAreFoldedWithinTheLineLimits) {
    // Inputs: a short word, 300 words with spaces to fold at, 2000 characters with no space, 700
    // non-ASCII letters that force encoding, and a CRLF "Bcc:" injection padded with 100 spaces.
    const QString cases[] = {
        QStringLiteral("corto"),
        QStringList(300, QStringLiteral("parola")).join(QLatin1Char(' ')),
        QString(2000, QLatin1Char('y')),
        QString(700, QChar(0x00E8)),
        QStringLiteral("a\r\nBcc: x@y") + QString(100, QLatin1Char(' ')) + QStringLiteral("b"),
    };
    for (const QString& text : cases) {
        const QByteArray field = HeaderText::Field("Subject", text);
        SCOPED_TRACE(field.left(100).toStdString());
        // Splitting on '\n' leaves a '\r' at the end of every line but the last, and chopped(1)
        // removes it.
        const QList<QByteArray> lines = field.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QByteArray line = i + 1 < lines.size() ? lines[i].chopped(1) : lines[i];
            EXPECT_FALSE(line.contains('\r'));
            // "Subject: " is 9 characters, so the first line allows 9 + 76. Continuation lines
            // allow 78 and must begin with folding whitespace.
            EXPECT_LE(line.size(), i == 0 ? 9 + 76 : 78);
            if (i > 0) {
                EXPECT_TRUE(line.startsWith(' '));
            }
        }
        // Removing only CRLF keeps each continuation's leading space. mid(9) then drops "Subject:
        // ", and the rest must read back as OneLine(text).
        QByteArray unfolded = field;
        unfolded.replace("\r\n", "");
        const QString value = QString::fromLatin1(unfolded.mid(9));
        const bool encoded = value.startsWith(QStringLiteral("=?UTF-8?B?"));
        EXPECT_EQ(encoded ? decoded(value) : value, HeaderText::OneLine(text));
    }
}

// Encode must return one line, stay plain only for harmless ASCII, and keep every encoded word
// within 75 characters.
TEST(HeaderTextTest, OneLineAndEncodedWhenNotAscii) {
    const struct {
        QString text;
        QString expectedDecoded;
        bool plain;
    } cases[] = {
        {QStringLiteral("R1: collegamento perso"), QStringLiteral("R1: collegamento perso"), true},
        {QStringLiteral("R1: preparazione \"Lotto\"\r\nBcc: x@y"),
         QStringLiteral("R1: preparazione \"Lotto\"  Bcc: x@y"), true},
        {QStringLiteral("Reattore Già: 30 °C"), QStringLiteral("Reattore Già: 30 °C"), false},
        {QStringLiteral("looks =?encoded?= but is not"),
         QStringLiteral("looks =?encoded?= but is not"), false},
        {QString(40, QChar(0x00E8)) + QStringLiteral("🔥") + QString(40, QChar(0x00E0)),
         QString(40, QChar(0x00E8)) + QStringLiteral("🔥") + QString(40, QChar(0x00E0)), false},
    };
    for (const auto& c : cases) {
        const QByteArray header = HeaderText::Encode(c.text);
        SCOPED_TRACE(header.toStdString());
        EXPECT_FALSE(header.contains('\r') || header.contains('\n'));
        EXPECT_EQ(!header.startsWith("=?UTF-8?B?"), c.plain);
        for (const QByteArray& word : header.split(' '))
            EXPECT_LE(word.size(), 75);
        EXPECT_EQ(c.plain ? QString::fromLatin1(header) : decoded(QString::fromLatin1(header)),
                  c.expectedDecoded);
    }
}

} // namespace
