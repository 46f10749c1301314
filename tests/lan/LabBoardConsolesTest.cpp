// The lab board as a lab sees it: two real consoles, each with its simulator, on a real broker, and
// a third reactor's state left there by mosquitto_pub; the board of the first console, read by a
// real browser, shows all three, the one with an alarm first, each console's tile linking to its
// page. One console frozen, then killed outright: within its last will's delay its tile says it is
// out of reach.
#include "HeadlessBrowser.h"
#include "LanTestSupport.h"
#include "tests/e2e/LiveConsole.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <csignal>
#include <cstdio>

namespace {

using namespace std::chrono_literals;
using LanTest::waitUntil;

constexpr int kKeepAliveSeconds = 5; // the broker says the last will after 1.5 times this

QString consoleSettings(quint16 webPort, quint16 brokerPort, const char* clientId) {
    return QStringLiteral("[Web]\nPort=%1\nAddress=127.0.0.1\nAccessToken=lab\nLabBoard=1\n"
                          "[Mqtt]\nHost=127.0.0.1\nPort=%2\nClientId=%3\nKeepAliveSeconds=%4\n")
        .arg(webPort)
        .arg(brokerPort)
        .arg(QLatin1String(clientId))
        .arg(kKeepAliveSeconds);
}

bool publishRetained(quint16 port, const QString& topic, const QByteArray& payload) {
    return QProcess::execute(QStringLiteral("mosquitto_pub"),
                             {QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("-p"), QString::number(port), QStringLiteral("-r"),
                              QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-t"),
                              topic, QStringLiteral("-m"), QString::fromUtf8(payload)}) == 0;
}

TEST(LabBoardConsolesTest, TheBoardShowsEveryReactorOnTheBrokerAndTheOneThatGoesOutOfReach) {
    ASSERT_FALSE(HeadlessBrowser::program().isEmpty()) << "chromium is installed by scripts/setup";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("mosquitto_pub")).isEmpty())
        << "mosquitto-clients is installed by scripts/setup";
    LanTest::Broker broker;
    ASSERT_TRUE(broker.start());

    // Another room's reactor is not this board's; the third reactor of this room has an alarm.
    ASSERT_TRUE(publishRetained(broker.port(), QStringLiteral("altra-sala/x/state"),
                                R"({"device_name":"Altrove","run_state":"running"})"));
    ASSERT_TRUE(publishRetained(
        broker.port(), QStringLiteral("calidra/terzo/state"),
        R"({"device_name":"Terzo <b>","run_state":"running","phase":2,"phase_color":"#3c685a",)"
        R"("temperature_celsius":121.5,"set_point_celsius":110,"time_left_seconds":90,)"
        R"("alarm_code":4,"status_seen":true,"link_up":true})"));
    ASSERT_TRUE(publishRetained(broker.port(), QStringLiteral("calidra/terzo/online"), "true"));

    const quint16 webA = LanTest::freeTcpPort();
    const quint16 webB = LanTest::freeTcpPort();
    LiveConsole first;
    first.setExtraSettings(consoleSettings(webA, broker.port(), "calidra-primo"));
    LiveConsole second;
    second.setExtraSettings(consoleSettings(webB, broker.port(), "calidra-secondo"));
    first.start();
    second.start();

    // The same token rule as the status page.
    ASSERT_TRUE(waitUntil(
        [&] {
            httplib::Client http("127.0.0.1", webA);
            const auto answer = http.Get("/lab");
            return answer && answer->status == 401;
        },
        30s));

    HeadlessBrowser browser;
    ASSERT_TRUE(browser.start());
    ASSERT_TRUE(browser.open(QStringLiteral("http://127.0.0.1:%1/lab?token=lab").arg(webA)));
    const auto evaluate = [&](const char* expression) {
        return browser.evaluate(QString::fromLatin1(expression)).value_or(QJsonValue());
    };
    // Each tile as the page shows it: its reactor, its text, its link.
    const auto tiles = [&] {
        return evaluate("[...document.querySelectorAll('#board .tile')].map((t) => ({"
                        " id: t.dataset.id, text: t.innerText, href: t.getAttribute('href') || '',"
                        " unreachable: !!t.querySelector('.reach') }))")
            .toArray();
    };
    const auto tileOf = [&](const QString& id) {
        for (const QJsonValue tile : tiles())
            if (tile.toObject().value(QStringLiteral("id")).toString() == id)
                return tile.toObject();
        return QJsonObject();
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            const QJsonArray shown = tiles();
            int withPages = 0;
            for (const QJsonValue tile : shown)
                withPages +=
                    tile.toObject().value(QStringLiteral("href")).toString().isEmpty() ? 0 : 1;
            return shown.size() == 3 && withPages == 2;
        },
        60s))
        << QJsonDocument(tiles()).toJson().toStdString();

    const QJsonArray shown = tiles();
    EXPECT_EQ(shown.at(0).toObject().value(QStringLiteral("id")),
              QJsonValue(QStringLiteral("terzo")))
        << "the reactor with an alarm comes first";
    const QJsonObject third = tileOf(QStringLiteral("terzo"));
    const QString thirdText = third.value(QStringLiteral("text")).toString();
    EXPECT_TRUE(thirdText.contains(QStringLiteral("Terzo <b>"))) << thirdText.toStdString();
    EXPECT_TRUE(thirdText.contains(QStringLiteral("121,5"))) << thirdText.toStdString();
    EXPECT_TRUE(thirdText.contains(QStringLiteral("IN ESECUZIONE · FASE 2")))
        << thirdText.toStdString();
    EXPECT_TRUE(thirdText.contains(QStringLiteral("1:30"))) << thirdText.toStdString();
    EXPECT_TRUE(thirdText.contains(QStringLiteral("Temperatura reattore troppo alta")))
        << thirdText.toStdString();
    EXPECT_EQ(evaluate("document.querySelectorAll('#board b').length"), QJsonValue(0))
        << "a name is text, never markup";
    EXPECT_EQ(tileOf(QStringLiteral("primo")).value(QStringLiteral("href")),
              QJsonValue(QStringLiteral("http://127.0.0.1:%1/").arg(webA)));
    EXPECT_EQ(tileOf(QStringLiteral("secondo")).value(QStringLiteral("href")),
              QJsonValue(QStringLiteral("http://127.0.0.1:%1/").arg(webB)));
    for (const QJsonValue tile : shown)
        EXPECT_FALSE(tile.toObject().value(QStringLiteral("unreachable")).toBool())
            << tile.toObject().value(QStringLiteral("id")).toString().toStdString();

    const auto secondUnreachable = [&] {
        const QJsonObject tile = tileOf(QStringLiteral("secondo"));
        return tile.value(QStringLiteral("unreachable")).toBool() &&
               tile.value(QStringLiteral("text"))
                   .toString()
                   .contains(QStringLiteral("non raggiungibile"));
    };
    // 1.5 keep-alives for the broker, and a moment for the board and the page.
    const auto lastWillDelay = std::chrono::milliseconds(kKeepAliveSeconds * 1500);

    // The second console's computer stops answering with its connection open: the broker says
    // its last will once the keep-alive has passed.
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(::kill(pid_t(second.consolePid()), SIGSTOP), 0);
    ASSERT_TRUE(waitUntil(secondUnreachable, lastWillDelay + 5s));
    const qint64 frozenMs = clock.elapsed();
    // Not at once: the broker waits on the keep-alive (its own count of the silence).
    EXPECT_GE(frozenMs, kKeepAliveSeconds * 1000 / 2) << "said before any keep-alive passed";
    // Back, it reconnects and says it is online.
    ASSERT_EQ(::kill(pid_t(second.consolePid()), SIGCONT), 0);
    ASSERT_TRUE(waitUntil([&] { return !secondUnreachable(); }, 30s));

    // Killed outright: no goodbye, and its socket closed by the system, so the broker says the
    // last will at once.
    clock.restart();
    EXPECT_EQ(second.signalConsole(SIGKILL, 10s), -1);
    ASSERT_TRUE(waitUntil(secondUnreachable, lastWillDelay + 5s));
    std::printf("[ measured ] the board said the console out of reach %lld ms after it froze, "
                "%lld ms after it was killed (keep-alive %d s)\n",
                static_cast<long long>(frozenMs), static_cast<long long>(clock.elapsed()),
                kKeepAliveSeconds);
    EXPECT_FALSE(tileOf(QStringLiteral("primo")).value(QStringLiteral("unreachable")).toBool());
    EXPECT_EQ(tiles().size(), 3);
}

} // namespace
