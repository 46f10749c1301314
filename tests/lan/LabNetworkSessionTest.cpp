// The lab network inside a real console session: a real browser on the page, page clients while
// the device sends fast, and MQTT against Debian's broker.
#include "HeadlessBrowser.h"
#include "LanTestSupport.h"
#include "core/LinkHealth.h"
#include "lan/MqttPublisher.h"
#include "lan/WebStatusServer.h"
#include "record/RecordReader.h"
#include "record/RecordSchema.h"
#include "record/Recorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUdpSocket>
#include <atomic>
#include <sys/socket.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using LanTest::statusMessage;
using LanTest::waitUntil;

class LabNetworkSessionTest : public LanTest::SessionFixture {};

TEST_F(LabNetworkSessionTest, ABrowserShowsTheTemperatureWithinTwoSecondsOfTheStatus) {
    ASSERT_FALSE(HeadlessBrowser::program().isEmpty()) << "chromium is installed by scripts/setup";
    config.webPort = LanTest::freeTcpPort();
    config.webAccessToken = QStringLiteral("tok");
    startSession();
    ASSERT_NE(session->labNetwork()->web(), nullptr);

    HeadlessBrowser browser;
    ASSERT_TRUE(browser.start());
    ASSERT_TRUE(browser.open(QStringLiteral("http://127.0.0.1:%1/?token=tok").arg(config.webPort)));
    // The page is up and follows the events.
    const WebStatusServer& web = *session->labNetwork()->web();
    ASSERT_TRUE(waitUntil([&] { return web.events().clientCount() == 1; }, 20s));
    const qint64 sentAt = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(send(statusMessage(123.4, 0x0004)));

    // The page's own record of when the reading appeared, read from its DOM.
    const QString reading =
        QStringLiteral("(() => { const t = document.getElementById('temperature');"
                       " return t.textContent + '@' + (t.dataset.shownMs || ''); })()");
    QString shown;
    ASSERT_TRUE(waitUntil(
        [&] {
            shown = browser.evaluate(reading).value_or(QJsonValue()).toString();
            return shown.startsWith(QStringLiteral("123,4@"));
        },
        5s))
        << shown.toStdString();
    EXPECT_LE(shown.section(QLatin1Char('@'), 1).toLongLong() - sentAt, 2000);
    EXPECT_EQ(browser.evaluate(QStringLiteral(
                  "document.querySelector('[data-alarm=high_temperature]').className")),
              QJsonValue(QStringLiteral("tile on")));
    EXPECT_EQ(browser.evaluate(QStringLiteral("document.getElementById('device').textContent")),
              QJsonValue(QStringLiteral("R1")));

    // The picture of the page for the README, when asked for.
    const QByteArray shotPath = qgetenv("CALIDRA_PAGE_SCREENSHOT");
    if (!shotPath.isEmpty()) {
        for (int i = 0; i < 40; ++i) { // a little history for the chart
            ASSERT_TRUE(send(statusMessage(60 + i * 1.3, 0x0004, 1, 600 - i)));
            TestSupport::spinFor(30ms);
        }
        QFile file(QString::fromLocal8Bit(shotPath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(browser.screenshot(1100, 760));
    }
}

TEST_F(LabNetworkSessionTest, ARefusedTokenKeepsThePageClosed) {
    config.webPort = LanTest::freeTcpPort();
    config.webAccessTokenRefused = true; // as calidra.ini's reader leaves it
    startSession();

    EXPECT_EQ(session->labNetwork()->web(), nullptr);
    EXPECT_FALSE(http().Get("/api/status"));
    EXPECT_EQ(logSink.messages().filter(QStringLiteral("Pagina di stato non avviata")),
              QStringList{QStringLiteral(
                  "Pagina di stato non avviata: valore di [Web] AccessToken non valido")});
}

TEST_F(LabNetworkSessionTest, PageClientsCostTheDeviceNoMessage) {
    config.webPort = LanTest::freeTcpPort();
    startSession();
    // 32 page clients that read as they should, and one that never reads.
    std::vector<std::unique_ptr<QTcpSocket>> pages;
    for (int i = 0; i < WebStatusServer::kMaxEventClients - 1; ++i) {
        auto page = std::make_unique<QTcpSocket>();
        // Pages of several computers: each address may follow the events a few times at once.
        page->bind(QHostAddress(QStringLiteral("127.0.0.%1")
                                    .arg(10 + i / WebStatusServer::kMaxEventClientsPerAddress)));
        page->connectToHost(QHostAddress::LocalHost, config.webPort);
        ASSERT_TRUE(page->waitForConnected(2000));
        page->write("GET /events HTTP/1.1\r\n\r\n");
        QObject::connect(page.get(), &QTcpSocket::readyRead, page.get(),
                         [p = page.get()] { p->readAll(); });
        pages.push_back(std::move(page));
    }
    QTcpSocket slow;
    slow.setReadBufferSize(1);
    slow.connectToHost(QHostAddress::LocalHost, config.webPort);
    ASSERT_TRUE(slow.waitForConnected(2000));
    const int small = 1;
    setsockopt(int(slow.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    slow.write("GET /events HTTP/1.1\r\n\r\n");
    const WebStatusServer& web = *session->labNetwork()->web();
    ASSERT_TRUE(
        waitUntil([&] { return web.events().clientCount() == WebStatusServer::kMaxEventClients; }));

    // The device at 2,000 messages a second for two seconds, each one different.
    constexpr int kMessages = 4000;
    const quint16 port = session->link().devicePort();
    std::atomic<bool> done{false};
    std::thread device([port, &done] {
        QUdpSocket socket;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kMessages; ++i) {
            while (clock.nsecsElapsed() < qint64(i) * 500'000)
                std::this_thread::sleep_for(100us);
            socket.writeDatagram(statusMessage(20 + (i % 2000) / 10.0, 0, 1, 9999 - i / 2000),
                                 QHostAddress::LocalHost, port);
        }
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }, 20s));
    device.join();
    ASSERT_TRUE(
        waitUntil([&] { return session->link().health().received() >= quint64(kMessages); }, 10s))
        << session->link().health().received();
    QFile log(fallbackLog());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_EQ(text.count("Rcvd=#R 1"), kMessages);
    // The clients that read are all still there.
    EXPECT_GE(web.events().clientCount(), WebStatusServer::kMaxEventClients - 1);
}

class MqttSessionTest : public LanTest::SessionFixture {
protected:
    void SetUp() override {
        ASSERT_FALSE(LanTest::Broker::program().isEmpty())
            << "mosquitto is installed by scripts/setup";
        ASSERT_TRUE(broker.start());
        config.mqttHost = QStringLiteral("127.0.0.1");
        config.mqttPort = broker.port();
        config.mqttClientId = QStringLiteral("calidra-session-test");
    }
    LanTest::Broker broker;
};

TEST_F(MqttSessionTest, StateIsRetainedEventsArePublishedAndTheBrokerMayComeAndGo) {
    startSession();
    const QString connectedLine = QStringLiteral("MQTT connesso a 127.0.0.1:%1").arg(broker.port());
    ASSERT_TRUE(waitUntil([&] { return logged(connectedLine); }, 10s));
    EXPECT_TRUE(session->link().health().describe().contains(connectedLine));

    LanTest::Subscriber subscriber(broker.port(), "calidra/session-test/#");
    ASSERT_TRUE(subscriber.waitSubscribed());
    ASSERT_TRUE(send(statusMessage(64.5)));
    ASSERT_TRUE(send(statusMessage(64.5, 0x0004)));
    LanTest::Subscriber::Message event;
    ASSERT_TRUE(subscriber.waitFor("calidra/session-test/event", "\"alarm_raised\"", &event));
    EXPECT_NE(event.payload.find("\"alarm\":\"high_temperature\""), std::string::npos);
    EXPECT_FALSE(event.retained);
    ASSERT_TRUE(subscriber.waitFor("calidra/session-test/state", "\"alarm_code\":4"));
    // A subscriber that comes later gets the retained state and "online".
    {
        LanTest::Subscriber late(broker.port(), "calidra/session-test/#");
        LanTest::Subscriber::Message state;
        ASSERT_TRUE(
            late.waitFor("calidra/session-test/state", "\"temperature_celsius\":64.5", &state));
        EXPECT_TRUE(state.retained);
        EXPECT_NE(state.payload.find("\"alarm_code\":4"), std::string::npos) << state.payload;
        LanTest::Subscriber::Message online;
        ASSERT_TRUE(late.waitFor("calidra/session-test/online", "true", &online));
        EXPECT_TRUE(online.retained);
    }
    ASSERT_TRUE(send(statusMessage(64.5, 0x0000)));
    ASSERT_TRUE(subscriber.waitFor("calidra/session-test/event", "\"alarm_cleared\""));

    // The broker goes: said once in the log; the console goes on at its pace meanwhile.
    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("MQTT non raggiungibile: ")); }, 10s));
    QElapsedTimer clock;
    qint64 longestGap = 0;
    qint64 last = 0;
    clock.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start(5);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(send(statusMessage(70 + i, i % 2 ? 0x0004 : 0)));
        TestSupport::spinFor(20ms);
    }
    // A loaded machine may hold the test up for a moment; a console that waited for the broker
    // on its own thread would stall for its connection attempts' back-off (a second and more).
    EXPECT_LT(longestGap, 500);
    EXPECT_TRUE(
        session->link().health().describe().contains(QStringLiteral("MQTT non raggiungibile")));

    // Back: reconnected by itself, and the events held meanwhile go out.
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(waitUntil([&] { return logSink.lines().filter(connectedLine).size() == 2; }, 40s));
    EXPECT_EQ(logSink.lines().filter(QStringLiteral("MQTT non raggiungibile")).size(), 1);
    ASSERT_TRUE(subscriber.waitFor("calidra/session-test/state", "\"temperature_celsius\":89",
                                   nullptr, 20s));
    EXPECT_EQ(session->labNetwork()->mqtt()->droppedEvents(), 0u);
    for (const QString& line : logSink.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("password"), Qt::CaseInsensitive));
}

TEST_F(MqttSessionTest, EventsWaitInABoundedQueueWhileTheBrokerIsAway) {
    broker.stop();
    MqttPublisher::Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.port();
    settings.topicPrefix = QStringLiteral("lab/queue");
    settings.maxQueuedEvents = 5;
    QStringList lines;
    MqttPublisher publisher(settings, [&](const QString& line) { lines << line; });
    publisher.start();
    ASSERT_TRUE(waitUntil([&] { return publisher.state() == MqttPublisher::State::Unreachable; }));
    EXPECT_EQ(lines, QStringList{QStringLiteral("MQTT non raggiungibile: Connection refused")});
    for (int i = 0; i < 12; ++i)
        publisher.publishEvent(
            LabEvent{QStringLiteral("phase_changed"), i, QJsonObject{{QStringLiteral("to"), i}}});
    EXPECT_EQ(publisher.droppedEvents(), 7u);

    ASSERT_TRUE(broker.start());
    LanTest::Subscriber subscriber(broker.port(), "lab/queue/#");
    ASSERT_TRUE(subscriber.waitSubscribed());
    ASSERT_TRUE(
        waitUntil([&] { return publisher.state() == MqttPublisher::State::Connected; }, 40s));
    ASSERT_TRUE(subscriber.waitFor("lab/queue/event", "\"to\":11"));
    int events = 0;
    for (const auto& message : subscriber.messages())
        events += message.topic == "lab/queue/event";
    EXPECT_EQ(events, 5); // the newest five, the oldest dropped
    publisher.stop();
    LanTest::Subscriber::Message online;
    ASSERT_TRUE(subscriber.waitFor("lab/queue/online", "false", &online));
}

// With the default prefix the topic used to move from "calidra/<host>" to "calidra/<device name>"
// once the registry knew the device, leaving a retained ghost reactor behind. Two starts of the
// same console, before and after the device named itself, publish under one topic.
TEST_F(MqttSessionTest, OneConsoleKeepsOneTopicAcrossStarts) {
    ASSERT_TRUE(QFile::remove(QDir(config.exeDir).filePath(QStringLiteral("Devices.json"))));
    LanTest::Subscriber subscriber(broker.port(), "calidra/#");
    ASSERT_TRUE(subscriber.waitSubscribed());
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        startSession();
        ASSERT_TRUE(send(statusMessage(60.0 + start)));
        ASSERT_TRUE(send("$R1"));
        ASSERT_TRUE(subscriber.waitFor("calidra/session-test/state",
                                       "\"temperature_celsius\":6" + std::to_string(start)));
        EXPECT_EQ(session->state().DeviceName(), start == 1 ? QString() : QStringLiteral("R1"));
        session->close();
        session.reset();
    }
    LanTest::Subscriber::Message offline;
    ASSERT_TRUE(subscriber.waitFor("calidra/session-test/online", "false", &offline));
    for (const auto& message : subscriber.messages())
        EXPECT_EQ(message.topic.rfind("calidra/session-test/", 0), 0u) << message.topic;
}

// What MQTT had to drop is where an operator looks: the link tile's tooltip and /metrics.
TEST_F(MqttSessionTest, WhatMqttDroppedIsCountedInTheTooltipAndTheMetrics) {
    broker.stop();
    config.webPort = LanTest::freeTcpPort();
    startSession();
    MqttPublisher& mqtt = *session->labNetwork()->mqtt();
    ASSERT_TRUE(waitUntil([&] { return mqtt.state() == MqttPublisher::State::Unreachable; }));
    const auto metricsSay = [&](const char* line) {
        const auto answer = http().Get("/metrics");
        return answer && answer->body.find(line) != std::string::npos;
    };
    ASSERT_TRUE(waitUntil([&] { return metricsSay("\ncalidra_mqtt_messages_dropped_total 0\n"); }));
    for (int i = 0; i < 1005; ++i)
        mqtt.publishEvent(LabEvent{QStringLiteral("phase_changed"), i, QJsonObject{}});
    EXPECT_TRUE(session->link().health().describe().contains(QStringLiteral("(5 messaggi persi)")))
        << session->link().health().describe().toStdString();
    EXPECT_TRUE(waitUntil([&] { return metricsSay("\ncalidra_mqtt_messages_dropped_total 5\n"); }));
}

} // namespace

namespace {

// Preparations reach the broker exactly when the record opens and closes them, with its ids: a
// completed run at its phase 3, a run restarted after an emergency stop as a new one.
TEST_F(MqttSessionTest, PreparationsArePublishedAsTheRecordOpensAndClosesThem) {
    config.mqttTopicPrefix = QStringLiteral("lab/prep");
    startSession();
    LanTest::Subscriber subscriber(broker.port(), "lab/prep/event");
    ASSERT_TRUE(subscriber.waitSubscribed());
    ASSERT_TRUE(waitUntil(
        [&] { return session->labNetwork()->mqtt()->state() == MqttPublisher::State::Connected; },
        10s));

    session->state().StoreNomePreparazione(QStringLiteral("Lotto 7"));
    ASSERT_TRUE(send(statusMessage(60, 0, 1)));
    ASSERT_TRUE(send(statusMessage(61, 0, 3))); // the end phase: completed, no stop needed
    ASSERT_TRUE(subscriber.waitFor("lab/prep/event", "\"completed\""));

    session->state().StoreNomePreparazione(QStringLiteral("Lotto 8"));
    ASSERT_TRUE(send(QByteArrayLiteral("#S 0 025.0 110.0 00600 H1 0000")));
    ASSERT_TRUE(send(statusMessage(62, 0, 1)));
    ASSERT_TRUE(send(QByteArrayLiteral("#S 1 063.0 110.0 00600 H1 4000"))); // emergency stop
    ASSERT_TRUE(waitUntil([&] { return session->state().EmergencyPending(); }));
    session->state().AcknowledgeEmergency();
    ASSERT_TRUE(subscriber.waitFor("lab/prep/event", "\"emergency_stopped\""));
    ASSERT_TRUE(send(statusMessage(64, 0, 1))); // run again under the same name: a new one
    ASSERT_TRUE(waitUntil([&] {
        int started = 0;
        for (const auto& m : subscriber.messages())
            started += m.payload.find("preparation_started") != std::string::npos;
        return started == 3;
    }));
    session->recorder()->drain();

    RecordReader reader(RecordSchema::DatabasePath(config.documentsDir));
    QStringList heard;
    for (const auto& m : subscriber.messages()) {
        const QJsonObject e =
            QJsonDocument::fromJson(QByteArray::fromStdString(m.payload)).object();
        const QString kind = e.value(QStringLiteral("event")).toString();
        if (!kind.startsWith(QStringLiteral("preparation_")))
            continue;
        const qint64 id = e.value(QStringLiteral("id")).toInteger();
        const auto recorded = reader.find(QString::number(id));
        ASSERT_TRUE(recorded) << m.payload;
        EXPECT_EQ(recorded->name, e.value(QStringLiteral("preparation")).toString());
        heard << kind + QLatin1Char(' ') + recorded->name + QLatin1Char(' ') +
                     e.value(QStringLiteral("outcome")).toString();
    }
    EXPECT_EQ(heard, (QStringList{QStringLiteral("preparation_started Lotto 7 "),
                                  QStringLiteral("preparation_ended Lotto 7 completed"),
                                  QStringLiteral("preparation_started Lotto 8 "),
                                  QStringLiteral("preparation_ended Lotto 8 emergency_stopped"),
                                  QStringLiteral("preparation_started Lotto 8 ")}));
}

} // namespace
