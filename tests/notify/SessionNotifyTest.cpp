// The notifier inside a real console session: the device's alarm reaches the webhook with the
// reactor's registry name and the page's address, the console closing while a preparation runs
// is told, and the close stays within 200 ms whatever the webhook does.
#include "NotifyTestSupport.h"
#include "app/ConsoleSession.h"
#include "notify/Notifier.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <iostream>

namespace {

using namespace std::chrono_literals;
using NotifyTest::waitUntil;

// A status message of the device: running in phase 1 at `temperature`, with alarm bits.
QByteArray statusMessage(double temperature, int alarm) {
    return QStringLiteral("#R 1 %1 110.0 00600 H1 %2")
        .arg(temperature, 5, 'f', 1, QLatin1Char('0'))
        .arg(alarm, 4, 16, QLatin1Char('0'))
        .toLatin1();
}

QStringList eventsReceived(const NotifyTest::WebhookReceiver& receiver) {
    QStringList kinds;
    for (const QJsonObject& request : receiver.record())
        kinds << QJsonDocument::fromJson(request[QStringLiteral("body")].toString().toUtf8())
                     .object()[QStringLiteral("event")]
                     .toString();
    return kinds;
}

class SessionNotifyTest : public ::testing::Test {
protected:
    SessionNotifyTest() {
        for (const char* sub : {"exe", "docs", "cwd", "cfg", "data"})
            QDir(m_dir.path()).mkpath(QLatin1String(sub));
        config.devicePort = 0;
        config.debugPort = 0;
        config.companionInPort = 0;
        config.companionOutPort = 9;
        config.httpPort = 0;
        config.httpAddress = QHostAddress(QHostAddress::LocalHost);
        config.broadcastAddress = QHostAddress(QHostAddress::LocalHost);
        config.broadcastPort = 9;
        config.deviceCommandPort = device.port();
        config.exeDir = m_dir.filePath(QStringLiteral("exe"));
        config.documentsDir = m_dir.filePath(QStringLiteral("docs"));
        config.currentDir = m_dir.filePath(QStringLiteral("cwd"));
        config.configDir = m_dir.filePath(QStringLiteral("cfg"));
        config.userDataDir = m_dir.filePath(QStringLiteral("data"));
        config.startupDelay = 10ms;
        config.watchdogInterval = 1h;
        config.record = false;
        config.webPort = NotifyTest::freeTcpPort();
        config.webAddress = QHostAddress(QHostAddress::LocalHost);
        QFile registry(QDir(config.exeDir).filePath(QStringLiteral("Devices.json")));
        registry.open(QIODevice::WriteOnly);
        registry.write(R"({"R1":"127.0.0.1"})");
    }

    QTemporaryDir m_dir;
    TestSupport::UdpPeer device;
    ConsoleConfig config;
    TestSupport::RecordingLogSink logSink;
};

TEST_F(SessionNotifyTest, AlarmAndClosingAreToldAndTheCloseIsNotHeld) {
    const struct {
        const char* mode;
        bool answers;
    } cases[] = {{"ok", true}, {"stall", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        NotifyTest::WebhookReceiver receiver;
        receiver.setMode(c.mode);
        ASSERT_TRUE(receiver.start());
        config.notify.webhook = receiver.url();
        auto session = std::make_unique<ConsoleSession>(config, QStringList());
        session->log().setSink(&logSink);
        session->create();
        session->show();
        session->startUp();
        ASSERT_NE(session->notifier(), nullptr);

        session->state().StoreNomePreparazione(QStringLiteral("Lotto 7"));
        ASSERT_TRUE(device.send(statusMessage(85, 0), session->link().devicePort()));
        ASSERT_TRUE(device.send(statusMessage(123.4, 0x0004), session->link().devicePort()));
        ASSERT_TRUE(receiver.waitForRecords(1));
        const QJsonObject alarm =
            QJsonDocument::fromJson(
                receiver.record().front()[QStringLiteral("body")].toString().toUtf8())
                .object();
        EXPECT_EQ(alarm[QStringLiteral("event")].toString(), QStringLiteral("alarm_raised"));
        EXPECT_EQ(alarm[QStringLiteral("title")].toString(),
                  QStringLiteral("R1: Temperatura reattore troppo alta"));
        EXPECT_EQ(alarm[QStringLiteral("page_url")].toString(),
                  QStringLiteral("http://127.0.0.1:%1/").arg(config.webPort));

        QElapsedTimer closing;
        closing.start();
        session->close();
        session.reset();
        const qint64 ms = closing.elapsed();
        std::cout << "[ figure ] console session closed, the webhook "
                  << (c.answers ? "answering" : "never answering") << ": " << ms << " ms\n";
        EXPECT_LT(ms, 200);
        if (c.answers) {
            // Sent during the close, within its grace.
            ASSERT_TRUE(receiver.waitForRecords(2));
            EXPECT_EQ(eventsReceived(receiver), (QStringList{QStringLiteral("alarm_raised"),
                                                             QStringLiteral("console_closing")}));
        }
    }
}

} // namespace
