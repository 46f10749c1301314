// The status page's server alone: routes, the access token, the metrics' format, the history's
// bounds and the event stream's limits, with a LabStatus fed by hand.
#include "lan/WebStatusServer.h"

#include "LanTestSupport.h"
#include "core/LinkHealth.h"
#include "lan/LabStatus.h"
#include "tests/support/ProcessFeed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <sys/socket.h>

namespace {

using namespace std::chrono_literals;
using LanTest::waitUntil;

// Fixture: one LabStatus wired to one WebStatusServer that serves its history. Each test starts
// with the device chosen as "R1".
class WebStatusServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        status.setIntervals(20ms, 200ms);
        // Each snapshot goes to publish, so the samples fed by hand become what the routes serve
        // once LabStatus emits them.
        QObject::connect(&status, &LabStatus::snapshotReady, &server, &WebStatusServer::publish);
        // This name comes back as device_name in the status JSON.
        feed(Events::DeviceChosen{QStringLiteral("R1")});
    }
    // With the default empty token, the routes answer without one, as the route tests that call
    // start() show.
    void start(const QString& token = {}) {
        server.setAccessToken(token);
        // Port 0 lets the system choose a free port, and server.port() then reports it.
        ASSERT_FALSE(server.start(QHostAddress::LocalHost, 0).has_value());
        status.start();
    }
    httplib::Client client() const {
        httplib::Client http("127.0.0.1", server.port());
        // A five-second read timeout keeps a route that never answers from hanging the test.
        http.set_read_timeout(5, 0);
        return http;
    }
    // alarm is a bit mask: the tests below read 0x0004 as high_temperature and 0x0040 as
    // heater_fault.
    void sample(float temperature, qint32 alarm = 0) {
        StatusSample s;
        s.running = true;
        s.phase = 1;
        s.temperature = temperature;
        s.setPoint = 110;
        s.timeLeft = 300;
        s.heater = true;
        s.alarmCode = alarm;
        feed(Events::StatusDecoded{s});
    }
    // An event-stream client from `source`: a raw socket that asks for /events and keeps what
    // arrives.
    std::unique_ptr<QTcpSocket> eventClient(const QString& source = QStringLiteral("127.0.0.1")) {
        auto socket = std::make_unique<QTcpSocket>();
        // Binding to a chosen loopback address makes the server see the connection as coming from
        // that address, which is what the per-address limits count.
        socket->bind(QHostAddress(source));
        socket->connectToHost(QHostAddress::LocalHost, server.port());
        EXPECT_TRUE(socket->waitForConnected(2000));
        // The request is written raw so the socket keeps the open stream and accumulates whatever
        // arrives.
        socket->write("GET /events HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n");
        socket->flush();
        return socket;
    }

    LinkHealth health;
    LabStatus status{health};
    ProcessFeed feed{&status};
    WebStatusServer server{status.history()};
};

// Each row gives a target, an optional Authorization value and the expected status. The scheme
// word is matched without regard to case, the token only exactly (a shorter or longer one fails),
// Basic is refused, and a query token works on every route.
TEST_F(WebStatusServerTest, TheTokenIsAskedAsABearerOrInTheQuery) {
    start(QStringLiteral("s3cret"));
    const struct {
        const char* target;
        const char* authorization;
        int status;
    } cases[] = {
        {"/api/status", nullptr, 401},
        {"/api/status", "Bearer wrong", 401},
        {"/api/status", "Bearer s3cret", 200},
        {"/api/status", "bearer s3cret", 200},
        {"/api/status", "Basic s3cret", 401},
        {"/api/status?token=s3cret", nullptr, 200},
        {"/api/status?token=s3cre", nullptr, 401},
        {"/api/status?token=s3cret2", nullptr, 401},
        {"/metrics", nullptr, 401},
        {"/metrics?token=s3cret", nullptr, 200},
        {"/?token=s3cret", nullptr, 200},
        {"/", nullptr, 401},
    };
    auto http = client();
    for (const auto& c : cases) {
        httplib::Headers headers;
        if (c.authorization)
            headers.emplace("Authorization", c.authorization);
        const auto result = http.Get(c.target, headers);
        ASSERT_TRUE(result) << c.target;
        EXPECT_EQ(result->status, c.status)
            << c.target << " " << (c.authorization ? c.authorization : "");
        if (c.status == 401) {
            // Every refusal carries the Bearer challenge naming the realm.
            EXPECT_EQ(result->get_header_value("WWW-Authenticate"), "Bearer realm=\"calidra\"");
        }
    }
}

TEST_F(WebStatusServerTest, OnlyGetIsServedAndUnknownPathsAreNotFound) {
    start();
    auto http = client();
    // With a one-byte body, POST is answered 413 before the method is judged; the same POST
    // without a body gets 405.
    EXPECT_EQ(http.Post("/api/status", "x", "text/plain")->status, 413); // no body is read
    EXPECT_EQ(http.Post("/api/status")->status, 405);
    EXPECT_EQ(http.Delete("/api/status")->status, 405);
    EXPECT_EQ(http.Get("/nothing")->status, 404);
    // minutes is accepted only from 1 to 30 inclusive, so 0 and 31 both fail, as does a
    // non-number.
    EXPECT_EQ(http.Get("/api/history?minutes=0")->status, 400);
    EXPECT_EQ(http.Get("/api/history?minutes=31")->status, 400);
    EXPECT_EQ(http.Get("/api/history?minutes=x")->status, 400);
    EXPECT_EQ(http.Get("/api/history?minutes=30")->status, 200);
    const auto page = http.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    // The page must hold the EventSource code that follows the stream.
    EXPECT_NE(page->body.find("EventSource"), std::string::npos);
    // Self-contained: nothing is fetched from another origin.
    EXPECT_EQ(page->body.find("http://"), std::string::npos);
    EXPECT_EQ(page->body.find("https://"), std::string::npos);
}

TEST_F(WebStatusServerTest, TheStatusJsonCarriesUnitsInItsNames) {
    start();
    // Only bit 0x0004 is set, so high_temperature must be the single active alarm.
    sample(85.25f, 0x0004);
    // Polls because the sample reaches the server only when LabStatus emits its next snapshot, not
    // at once.
    ASSERT_TRUE(waitUntil([&] {
        const auto result = client().Get("/api/status");
        return result && result->body.find("85.25") != std::string::npos;
    }));
    const auto result = client().Get("/api/status");
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
    const QJsonObject json =
        QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
    // Exact equality holds because 85.25 is exactly representable as both float and double.
    EXPECT_EQ(json.value(QStringLiteral("temperature_celsius")).toDouble(), 85.25);
    EXPECT_EQ(json.value(QStringLiteral("set_point_celsius")).toDouble(), 110.0);
    EXPECT_EQ(json.value(QStringLiteral("time_left_seconds")).toInt(), 300);
    EXPECT_EQ(json.value(QStringLiteral("run_state")).toString(), QStringLiteral("running"));
    EXPECT_EQ(json.value(QStringLiteral("phase_color")).toString(), QStringLiteral("#71ad9e"));
    EXPECT_EQ(json.value(QStringLiteral("device_name")).toString(), QStringLiteral("R1"));
    EXPECT_TRUE(json.value(QStringLiteral("heater_on")).toBool());
    QSet<QString> active;
    // Collects the names of active alarms only; the set must hold exactly one name.
    for (const QJsonValue alarm : json.value(QStringLiteral("alarms")).toArray())
        if (alarm.toObject().value(QStringLiteral("active")).toBool())
            active << alarm.toObject().value(QStringLiteral("name")).toString();
    EXPECT_EQ(active, QSet<QString>{QStringLiteral("high_temperature")});
}

TEST_F(WebStatusServerTest, MetricsFollowTheTextExpositionFormat) {
    start();
    sample(42.5f, 0x0040);
    // One noted datagram is expected to show as link_up 1 and messages_received_total 1 below.
    health.noteDatagram();
    ASSERT_TRUE(waitUntil([&] {
        const auto result = client().Get("/metrics");
        return result && result->body.find("calidra_temperature_celsius 42.5") != std::string::npos;
    }));
    const auto result = client().Get("/metrics");
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");

    // Line by line: HELP and TYPE before a family's samples, names and labels as the format has
    // them, numbers Go's float syntax, counters named _total, every line ended.
    const QString body = QString::fromStdString(result->body);
    ASSERT_TRUE(body.endsWith(QLatin1Char('\n')));
    // HELP lines name a family once. TYPE lines give one of five types. Sample lines carry a name,
    // optional labels and a value.
    static const QRegularExpression help(
        QStringLiteral(R"(^# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) \S.*$)"));
    static const QRegularExpression type(QStringLiteral(
        R"(^# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram|summary|untyped)$)"));
    // Capture 2 is the whole label block and capture 5 the value. Keying values by name plus
    // labels keeps each alarm's series apart.
    static const QRegularExpression sampleLine(QStringLiteral(
        R"(^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{([a-zA-Z_][a-zA-Z0-9_]*="(\\.|[^"\\])*",?)*\})? )"
        R"(([-+]?(\d+(\.\d*)?|\.\d+)([eE][-+]?\d+)?|NaN|[-+]Inf)$)"));
    QMap<QString, QString> types;
    QSet<QString> helped;
    QMap<QString, double> values;
    for (const QString& line : body.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (const auto m = help.match(line); m.hasMatch()) {
            // A second HELP for the same family fails here.
            EXPECT_FALSE(helped.contains(m.captured(1))) << line.toStdString();
            helped << m.captured(1);
            continue;
        }
        if (const auto m = type.match(line); m.hasMatch()) {
            EXPECT_TRUE(helped.contains(m.captured(1)))
                << "TYPE before HELP: " << line.toStdString();
            types[m.captured(1)] = m.captured(2);
            continue;
        }
        const auto m = sampleLine.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const QString name = m.captured(1);
        EXPECT_TRUE(name.startsWith(QStringLiteral("calidra_"))) << name.toStdString();
        // A sample counts only if its family's TYPE came earlier in the body.
        ASSERT_TRUE(types.contains(name)) << "sample before its TYPE: " << name.toStdString();
        // Both sides must agree: a counter exactly when the name ends in _total.
        EXPECT_EQ(types[name] == QStringLiteral("counter"), name.endsWith(QStringLiteral("_total")))
            << name.toStdString();
        values[name + m.captured(2)] = m.captured(5).toDouble();
    }
    EXPECT_EQ(values.value(QStringLiteral("calidra_temperature_celsius")), 42.5);
    EXPECT_EQ(values.value(QStringLiteral("calidra_set_point_celsius")), 110);
    EXPECT_EQ(values.value(QStringLiteral("calidra_phase")), 1);
    EXPECT_EQ(values.value(QStringLiteral("calidra_running")), 1);
    EXPECT_EQ(values.value(QStringLiteral("calidra_time_left_seconds")), 300);
    EXPECT_EQ(values.value(QStringLiteral("calidra_link_up")), 1);
    EXPECT_EQ(values.value(QStringLiteral("calidra_messages_received_total")), 1);
    // With 0x0040 set, heater_fault reads 1, while high_temperature, whose bit is clear, reads 0
    // yet is still listed.
    EXPECT_EQ(
        values.value(QStringLiteral(R"(calidra_alarm_active{alarm="heater_fault",bit="0x0040"})")),
        1);
    EXPECT_EQ(values.value(
                  QStringLiteral(R"(calidra_alarm_active{alarm="high_temperature",bit="0x0004"})")),
              0);
    // Only presence is checked, since the age depends on timing.
    EXPECT_TRUE(values.contains(QStringLiteral("calidra_last_message_age_seconds")));
    EXPECT_TRUE(values.contains(QStringLiteral("calidra_commands_sent_total")));
    EXPECT_EQ(types.value(QStringLiteral("calidra_alarm_active")), QStringLiteral("gauge"));
}

TEST_F(WebStatusServerTest, HistoryIsBoundedToTheMinutesAsked) {
    // A LabHistory of the test's own, used without the fixture's server.
    LabHistory history;
    const qint64 now = 10'000'000;
    // Sample i is stamped now - (3999 - i) s with temperature i, so the newest (i = 3999) falls
    // exactly at now.
    for (int i = 0; i < 4000; ++i) // more than half an hour, one a second
        history.append({now - (3999 - i) * 1000, double(i), 100, 1});
    // Thirty minutes of one-a-second samples exceed what is kept, so the whole capacity comes
    // back.
    EXPECT_EQ(history.since(30, now).size(), LabHistory::kCapacity);
    // Five minutes at one a second gives 300 samples.
    EXPECT_EQ(history.since(5, now).size(), 300u);
    // The last sample returned is the newest, i = 3999.
    EXPECT_EQ(history.since(1, now).back().temperature, 3999);
    // 99 minutes is beyond the bound of 30 and returns the same as 30.
    EXPECT_EQ(history.since(99, now).size(), LabHistory::kCapacity); // clamped
    const QJsonObject json = QJsonDocument::fromJson(history.toJson(2, now)).object();
    // Two minutes gives 120 samples in the JSON form.
    EXPECT_EQ(json.value(QStringLiteral("samples")).toArray().size(), 120);
    EXPECT_TRUE(json.value(QStringLiteral("samples"))
                    .toArray()
                    .first()
                    .toObject()
                    .contains(QStringLiteral("temperature_celsius")));
}

TEST_F(WebStatusServerTest, EventsFollowEachStatusAndTheClientsAreBounded) {
    start();
    // As many addresses as it takes: each may follow the events a few times at once.
    const auto source = [](int i) {
        // Client i uses address 10 + i divided by the per-address limit, so each address fills to
        // its limit before the next one starts.
        return QStringLiteral("127.0.0.%1")
            .arg(10 + i / WebStatusServer::kMaxEventClientsPerAddress);
    };
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < WebStatusServer::kMaxEventClients; ++i)
        clients.push_back(eventClient(source(i)));
    ASSERT_TRUE(waitUntil(
        [&] { return server.events().clientCount() == WebStatusServer::kMaxEventClients; }));

    // One too many, from an address of its own: served all the same, and the oldest stream of an
    // address holding the most gives way, so the count stays at the bound.
    auto extra = eventClient(QStringLiteral("127.0.0.100"));
    // Done once the reply's bytes are buffered, or after a short wait brings them.
    ASSERT_TRUE(
        waitUntil([&] { return extra->bytesAvailable() > 0 || extra->waitForReadyRead(10); }));
    EXPECT_TRUE(extra->readAll().startsWith("HTTP/1.1 200"));
    const auto closed = [&] {
        return std::count_if(clients.begin(), clients.end(), [](const auto& client) {
            return client->state() == QAbstractSocket::UnconnectedState;
        });
    };
    // Exactly one earlier stream is closed: the one that gave way.
    ASSERT_TRUE(waitUntil([&] { return closed() == 1; }));
    EXPECT_EQ(server.events().clientCount(), WebStatusServer::kMaxEventClients);
    // The closed socket is dropped so the delivery check below waits only on live streams.
    std::erase_if(clients, [](const auto& client) {
        return client->state() == QAbstractSocket::UnconnectedState;
    });
    clients.push_back(std::move(extra));

    // One new sample must reach every remaining stream, all within a second overall.
    sample(77.5f);
    QElapsedTimer clock;
    clock.start();
    QByteArray seen;
    for (auto& client : clients) {
        ASSERT_TRUE(waitUntil(
            [&] {
                seen += client->readAll();
                return seen.contains("\"temperature_celsius\":77.5");
            },
            1s))
            << seen.toStdString();
        // Cleared for each client, so one client's bytes cannot satisfy the next client's check.
        seen.clear();
    }
    EXPECT_LT(clock.elapsed(), 1000);

    // A client that goes makes room for the next.
    clients.front()->abort();
    // The count drops once the server notices the aborted socket.
    ASSERT_TRUE(waitUntil(
        [&] { return server.events().clientCount() < WebStatusServer::kMaxEventClients; }));
    auto next = eventClient(QStringLiteral("127.0.0.101"));
    ASSERT_TRUE(waitUntil(
        [&] { return server.events().clientCount() == WebStatusServer::kMaxEventClients; }));
}

TEST_F(WebStatusServerTest, ASlowClientSkipsEventsAndHoldsBackNobody) {
    // A short stall timeout lets the test see the slow client dropped within seconds.
    HttpLimits limits = server.limits();
    limits.writeStallTimeout = 600ms;
    server.setLimits(limits);
    start();
    // A client that never reads, with the smallest buffers the system gives.
    auto slow = std::make_unique<QTcpSocket>();
    // The Qt buffer and the kernel's receive buffer are both made as small as allowed, so the
    // server's writes to this client back up soon.
    slow->setReadBufferSize(1);
    slow->connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(slow->waitForConnected(2000));
    const int small = 1;
    setsockopt(int(slow->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    slow->write("GET /events HTTP/1.1\r\n\r\n");
    slow->flush();
    auto fast = eventClient();
    ASSERT_TRUE(waitUntil([&] { return server.events().clientCount() == 2; }));

    QByteArray seen;
    // Publishes 10000 samples directly, without waiting for LabStatus's timer. The temperatures
    // run from 20.0 up to 20 + 9999/10 = 1019.9.
    for (int i = 0; i < 10000; ++i) {
        sample(float(20 + i / 10.0));
        server.publish(status.snapshot());
        // Every 50th sample the fast client reads, keeping only the last 8192 bytes of what it has
        // seen.
        if (i % 50 == 0) { // the fast client reads as a browser does
            QCoreApplication::processEvents();
            seen = (seen + fast->readAll()).right(8192);
        }
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            seen += fast->readAll();
            // The fast client must get the very last sample, so the slow one held nobody back.
            return seen.contains("\"temperature_celsius\":1019.9");
        },
        2s));
    // The slow one is dropped when it has taken nothing for the stall timeout.
    EXPECT_TRUE(waitUntil([&] { return server.events().clientCount() == 1; }, 5s));
    // skipped counts events the slow client did not get.
    EXPECT_GT(server.events().skipped(), 0u);
}

} // namespace

namespace {

// The lab board's routes exist only when asked for, behind the same token, and follow what the
// board publishes: its JSON, its page, and its events from the newest board on.
TEST_F(WebStatusServerTest, TheLabBoardIsServedOnlyWhenOnAndBehindTheToken) {
    // The board is off by default, so all three of its routes answer 404.
    start();
    for (const char* path : {"/lab", "/lab/events", "/api/lab"})
        EXPECT_EQ(client().Get(path)->status, 404) << path;
    // Stopped so the server can be started again after the board is switched on.
    server.stop();

    server.setLabBoard(true);
    start(QStringLiteral("s3cret"));
    const httplib::Headers bearer{{"Authorization", "Bearer s3cret"}};
    EXPECT_EQ(client().Get("/lab")->status, 401);
    EXPECT_EQ(client().Get("/api/lab")->status, 401);
    const auto empty = client().Get("/api/lab", bearer);
    ASSERT_TRUE(empty);
    // Before any publishBoard, /api/lab returns an empty board.
    EXPECT_EQ(empty->body, R"({"reactors":[],"ignored_messages":0})");
    const auto page = client().Get("/lab?token=s3cret");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("/lab/events"), std::string::npos);
    // rfind at position 0 equals 0 only when the policy starts with default-src 'none'.
    EXPECT_EQ(page->get_header_value("Content-Security-Policy").rfind("default-src 'none'", 0), 0u);
    // HEAD on the board's event route answers 200 with the stream's content type.
    const auto head = client().Head("/lab/events", bearer);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Type"), "text/event-stream; charset=utf-8");

    // The published JSON is served back verbatim.
    server.publishBoard(R"({"reactors":[{"id":"r1"}],"ignored_messages":0})");
    EXPECT_EQ(client().Get("/api/lab", bearer)->body,
              R"({"reactors":[{"id":"r1"}],"ignored_messages":0})");
    QTcpSocket events;
    events.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(events.waitForConnected(2000));
    // A raw socket with the token in the query, so the stream can be read as it arrives.
    events.write("GET /lab/events?token=s3cret HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray received;
    ASSERT_TRUE(waitUntil([&] {
        events.waitForReadyRead(50);
        received += events.readAll();
        // The stream opens with the newest board, which was published before the connection.
        return received.contains("data: {\"reactors\":[{\"id\":\"r1\"}]");
    }));
    // A board published later reaches the stream that is already open.
    server.publishBoard(R"({"reactors":[{"id":"r2"}],"ignored_messages":0})");
    EXPECT_TRUE(waitUntil([&] {
        events.waitForReadyRead(50);
        received += events.readAll();
        return received.contains("data: {\"reactors\":[{\"id\":\"r2\"}]");
    }));
}

} // namespace
