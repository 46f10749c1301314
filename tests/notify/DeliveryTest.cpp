// Delivery against servers that misbehave: one that fails and comes back, one that is not there,
// one that refuses a message for good, one that never answers; and the bounded queue.
#include "NotifyTestSupport.h"
#include "notify/Notifier.h"
#include "notify/WebhookChannel.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <iostream>

namespace {

using namespace std::chrono_literals;
using NotifyTest::waitUntil;

// A preparation ended, always told: its name tells the messages apart.
void ended(Notifier& notifier, const QString& name) {
    static const ProcessState named = [] {
        ProcessState state;
        state.device.registryName = QStringLiteral("R1");
        return state;
    }();
    notifier.onProcessEvent(
        ProcessEvent{1'714'557'600'000,
                     Events::PreparationEnded{std::nullopt, name, QStringLiteral("completed"),
                                              1'714'557'000'000, 1, 80.0f, 0}},
        named);
}

// The requests for preparation `name` that met `mode`.
int requestsFor(const NotifyTest::WebhookReceiver& receiver, const QString& name,
                const QString& mode) {
    int count = 0;
    for (const QJsonObject& request : receiver.record())
        if (request[QStringLiteral("mode")].toString() == mode &&
            request[QStringLiteral("body")].toString().contains(QLatin1Char('"') + name +
                                                                QLatin1Char('"')))
            ++count;
    return count;
}

TEST(DeliveryTest, AFailingServerIsRetriedAndEachChangeIsOneLogLine) {
    const struct {
        const char* name;
        const char* mode;   // the server's answer; nullptr: nothing listens
        const char* reason; // what the line says
        bool retried;       // the message is tried again until it goes
    } cases[] = {
        {"a server that fails for now (503)", "refuse", "webhook: HTTP 503", true},
        {"nothing listening", nullptr, "webhook: Failed to connect to 127.0.0.1", true},
        {"a server that refuses the message for good (400)", "reject", "webhook: HTTP 400", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NotifyTest::WebhookReceiver receiver;
        if (c.mode) {
            receiver.setMode(c.mode);
            ASSERT_TRUE(receiver.start());
        }
        NotifySettings settings;
        settings.webhook = receiver.url();
        Notifier::Limits limits;
        limits.sender.retryFirst = 100ms;
        limits.sender.retryLongest = 400ms;
        QStringList lines;
        Notifier notifier(
            settings, {}, [&](const QString& line) { lines << line; }, limits);

        ended(notifier, QStringLiteral("A"));
        ASSERT_TRUE(waitUntil([&] { return !lines.isEmpty(); }));
        EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Notifiche non recapitate: ") +
                                             QLatin1String(c.reason)))
            << lines.first().toStdString();
        EXPECT_FALSE(notifier.delivering());
        if (c.mode && c.retried) {
            // Tried again and again, each pause at least as long as asked, doubling.
            ASSERT_TRUE(receiver.waitForRecords(4));
            const auto record = receiver.record();
            const double first = record[1][QStringLiteral("time")].toDouble() -
                                 record[0][QStringLiteral("time")].toDouble();
            const double second = record[2][QStringLiteral("time")].toDouble() -
                                  record[1][QStringLiteral("time")].toDouble();
            EXPECT_GE(first, 0.095);
            EXPECT_GE(second, 0.195);
        }
        // Still one line, however many attempts failed.
        EXPECT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();

        if (c.mode)
            receiver.setMode("ok");
        else
            ASSERT_TRUE(receiver.start());
        ended(notifier, QStringLiteral("B"));
        ASSERT_TRUE(waitUntil(
            [&] { return requestsFor(receiver, QStringLiteral("B"), QStringLiteral("ok")) == 1; }));
        ASSERT_TRUE(waitUntil([&] { return lines.size() == 2; }));
        EXPECT_EQ(lines.last(), QStringLiteral("Notifiche di nuovo recapitate"));
        EXPECT_TRUE(notifier.delivering());
        EXPECT_EQ(requestsFor(receiver, QStringLiteral("A"), QStringLiteral("ok")),
                  c.retried ? 1 : 0);
        EXPECT_EQ(notifier.sender().refused(), c.retried ? 0u : 1u);
        EXPECT_EQ(notifier.sender().dropped(), 0u);
    }
}

TEST(DeliveryTest, AServerThatNeverAnswersDoesNotHoldTheClose) {
    // Accepts and reads, never answers: the webhook waits for its answer, the mail server's
    // greeting never comes.
    NotifyTest::WebhookReceiver stalled;
    stalled.setMode("stall");
    ASSERT_TRUE(stalled.start());
    NotifySettings settings;
    settings.webhook = stalled.url();
    settings.smtpUrl = QStringLiteral("smtp://127.0.0.1:%1").arg(stalled.port());
    settings.from = QStringLiteral("calidra@lab.example");
    settings.to = QStringList{QStringLiteral("chi@lab.example")};
    QStringList lines;
    auto notifier = std::make_unique<Notifier>(
        settings, QString(), [&](const QString& line) { lines << line; }, Notifier::Limits{});
    ended(*notifier, QStringLiteral("A"));
    ASSERT_TRUE(stalled.waitForRecords(1)); // under way
    ended(*notifier, QStringLiteral("B"));  // and one more waiting

    QElapsedTimer closing;
    closing.start();
    notifier->stop();
    notifier.reset();
    const qint64 ms = closing.elapsed();
    std::cout << "[ figure ] close with a stalled server: " << ms << " ms\n";
    EXPECT_LT(ms, 200);
    EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
}

// A flood behind a slow server: the emergency stop and the alarm posted late still leave first,
// the least important (the oldest first) are folded into one "(N eventi)" message that leaves last.
TEST(DeliveryTest, AFullQueueKeepsTheEmergencyFirstAndFoldsTheFlood) {
    NotifyTest::WebhookReceiver receiver;
    receiver.setMode("stall");
    ASSERT_TRUE(receiver.start());
    NotificationSender::Limits limits;
    limits.transferTimeout = 300ms;
    limits.retryFirst = 50ms;
    std::vector<std::unique_ptr<DeliveryChannel>> channels;
    channels.push_back(
        std::make_unique<WebhookChannel>(receiver.url(), NotifySettings::WebhookFormat::Json));
    NotificationSender sender(std::move(channels), limits, {});
    const auto post = [&](const char* kind, const QString& title, int priority = 3) {
        Notification n;
        n.kind = QString::fromLatin1(kind);
        n.title = title;
        n.priority = priority;
        n.details.insert(QStringLiteral("reactor"), QStringLiteral("R1"));
        sender.post(n);
    };

    post("preparation_ended", QStringLiteral("#0"));
    ASSERT_TRUE(receiver.waitForRecords(1)); // #0 under way, and the server silent
    for (int i = 1; i <= 150; ++i) {
        post("preparation_ended", QStringLiteral("#%1").arg(i));
        if (i == 120)
            post("emergency_stop", QStringLiteral("R1: ARRESTO DI EMERGENZA"), 5);
        if (i == 130)
            post("alarm_raised", QStringLiteral("R1: allarme"), 4);
    }
    const std::size_t bound = limits.queueBound;
    EXPECT_EQ(sender.dropped(), 152 - (bound - 1)); // #1 to #53 in one fold
    std::cout << "[ figure ] queue bound: " << bound << " waiting per channel, 1 under way\n";

    // #0 times out and comes back as the oldest of its kind: folded too.
    receiver.setMode("ok");
    ASSERT_TRUE(receiver.waitForRecords(1 + bound, 20s));
    QStringList titles;
    for (const QJsonObject& request : receiver.record())
        if (request[QStringLiteral("mode")].toString() == QLatin1String("ok"))
            titles << QJsonDocument::fromJson(request[QStringLiteral("body")].toString().toUtf8())
                          .object()[QStringLiteral("title")]
                          .toString();
    QStringList expected{QStringLiteral("R1: ARRESTO DI EMERGENZA"), QStringLiteral("R1: allarme")};
    for (int i = 151 - int(bound - 3); i <= 150; ++i)
        expected << QStringLiteral("#%1").arg(i);
    expected << QStringLiteral("R1: avvisi riuniti (%1 eventi)").arg(151 - int(bound - 3) - 0);
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(sender.dropped(), 151 - (bound - 3));
    EXPECT_EQ(sender.delivered(), bound);
}

} // namespace
