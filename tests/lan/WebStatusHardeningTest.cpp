// The status page's server against clients that misbehave, each from loopback addresses of its
// own (127.0.0.x plays the lab's other computers): too many connections from one address, slow
// heads from hundreds, event streams that stop reading, wrong tokens by the thousand, HEAD, and
// query values that only look like numbers.
#include "LanTestSupport.h"
#include "core/LinkHealth.h"
#include "lan/LabStatus.h"
#include "lan/WebStatusServer.h"
#include "tests/support/ProcessFeed.h"
#include "tests/support/RawConnection.h"

#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono_literals;
using LanTest::waitUntil;

// One response read off the wire.
struct Reply {
    int status = 0; // 0: closed without an answer
    std::string head;
    std::string body;

    std::string header(const std::string& name) const {
        const std::size_t at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos)
            return {};
        const std::size_t from = at + name.size() + 4;
        return head.substr(from, head.find("\r\n", from) - from);
    }
};

Reply parse(const std::string& bytes) {
    Reply reply;
    const std::size_t end = bytes.find("\r\n\r\n");
    if (bytes.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos)
        return reply;
    reply.status = std::stoi(bytes.substr(9, 3));
    reply.head = bytes.substr(0, end + 2);
    reply.body = bytes.substr(end + 4);
    return reply;
}

class WebStatusHardeningTest : public ::testing::Test {
protected:
    void SetUp() override {
        status.setIntervals(20ms, 200ms);
        QObject::connect(&status, &LabStatus::snapshotReady, &server, &WebStatusServer::publish);
        QObject::connect(&server, &WebStatusServer::logLine, &receiver,
                         [this](const QString& line) { lines << line; });
    }
    void start(const QString& token = {}) {
        server.setAccessToken(token);
        ASSERT_FALSE(server.start(QHostAddress::LocalHost, 0).has_value());
        status.start();
    }
    // A whole request from `source`, answered and closed.
    Reply ask(const std::string& request, const char* source = "127.0.0.1") {
        RawConnection client(server.port(), source);
        if (!client.send(request))
            return {};
        std::string bytes;
        client.closedWithin(5s, &bytes);
        return parse(bytes);
    }
    Reply get(const std::string& target, const char* source = "127.0.0.1",
              const std::string& headers = {}, const char* method = "GET") {
        return ask(std::string(method) + " " + target + " HTTP/1.1\r\nHost: x\r\n" + headers +
                       "\r\n",
                   source);
    }
    void sample(float temperature) {
        StatusSample s;
        s.running = true;
        s.phase = 1;
        s.temperature = temperature;
        s.setPoint = 110;
        feed(Events::StatusDecoded{s});
    }

    LinkHealth health;
    LabStatus status{health};
    ProcessFeed feed{&status};
    WebStatusServer server{status.history()};
    QObject receiver; // the test's thread: the lines arrive queued, as the operator log gets them
    QStringList lines;
};

TEST_F(WebStatusHardeningTest, HeadIsAnsweredLikeGetWithoutABody) {
    start();
    for (const char* target :
         {"/", "/api/status", "/api/history?minutes=2", "/metrics", "/events", "/nothing"}) {
        SCOPED_TRACE(target);
        const Reply head = get(target, "127.0.0.1", {}, "HEAD");
        EXPECT_TRUE(head.body.empty()) << head.body.substr(0, 100);
        EXPECT_EQ(head.header("Content-Type"), [&] {
            if (std::string(target) == "/events")
                return std::string("text/event-stream; charset=utf-8");
            return get(target).header("Content-Type");
        }());
        if (std::string(target) == "/events") {
            EXPECT_EQ(head.status, 200);
            continue; // a stream has no length, and HEAD follows none
        }
        const Reply full = get(target);
        EXPECT_EQ(head.status, full.status);
        EXPECT_EQ(head.header("Content-Length"), std::to_string(full.body.size()));
    }
    EXPECT_EQ(server.events().clientCount(), 0);
    const Reply post = get("/api/status", "127.0.0.1", {}, "POST");
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.header("Allow"), "GET, HEAD");
}

TEST_F(WebStatusHardeningTest, HistoryMinutesAreDigitsOnly) {
    start();
    const struct {
        const char* minutes;
        int status;
    } cases[] = {
        {"5", 200},    {"30", 200},   {"05", 200},  {"1", 200},    {"0", 400},  {"31", 400},
        {"x", 400},    {"5%00", 400}, {"+5", 400},  {"%2B5", 400}, {"-5", 400}, {"%205", 400},
        {"5%20", 400}, {"", 400},     {"5.0", 400}, {"005", 400},  {"5x", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes);
        EXPECT_EQ(get(std::string("/api/history?minutes=") + c.minutes).status, c.status);
    }
    // An encoded NUL is no route either.
    EXPECT_EQ(get("/metrics%00").status, 404);
    EXPECT_EQ(get("/metrics").status, 200);
}

TEST_F(WebStatusHardeningTest, OneAddressIsServedEightConnectionsAtOnce) {
    start();
    constexpr int kServed = WebStatusServer::kMaxConnectionsPerAddress;
    const char* const crowd = "127.0.0.21";
    // Connections that take their time over the head hold the address's places.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < kServed; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server.port(), crowd));
        ASSERT_TRUE(slow.back()->send("GET /metrics HTTP/1.1\r\n"));
    }
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == kServed; }));

    // One more that asks is told to come back, not reset; another computer is served.
    for (int i = 0; i < 3; ++i) {
        const Reply busy = get("/metrics", crowd);
        EXPECT_EQ(busy.status, 503);
        EXPECT_EQ(busy.header("Retry-After"), "5");
    }
    EXPECT_EQ(get("/metrics", "127.0.0.22").status, 200);

    // As many again may wait for that answer; past that a connection is closed as it comes.
    for (int i = 0; i < kServed; ++i)
        slow.push_back(std::make_unique<RawConnection>(server.port(), crowd));
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 2 * kServed; }));
    RawConnection over(server.port(), crowd);
    std::string received;
    EXPECT_TRUE(over.closedWithin(2s, &received));
    EXPECT_TRUE(received.empty()) << received;

    // The places come back as the connections go.
    slow.clear();
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 0; }));
    EXPECT_EQ(get("/metrics", crowd).status, 200);
}

TEST_F(WebStatusHardeningTest, EventStreamsAreBoundedPerAddress) {
    start();
    constexpr int kStreams = WebStatusServer::kMaxEventClientsPerAddress;
    std::vector<std::unique_ptr<RawConnection>> streams;
    for (int i = 0; i < kStreams; ++i) {
        streams.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.31"));
        ASSERT_TRUE(streams.back()->send("GET /events HTTP/1.1\r\n\r\n"));
    }
    ASSERT_TRUE(waitUntil([&] { return server.events().clientCount() == kStreams; }));

    const Reply refused = get("/events", "127.0.0.31");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.header("Retry-After"), "5");
    RawConnection other(server.port(), "127.0.0.32");
    ASSERT_TRUE(other.send("GET /events HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(other.receive().substr(0, 12), "HTTP/1.1 200");
    EXPECT_TRUE(waitUntil([&] { return server.events().clientCount() == kStreams + 1; }));
}

// One host with eight addresses holds every stream: a new viewer from elsewhere still gets one,
// the oldest stream of an address holding the most gives way; the host's own next one does not.
TEST_F(WebStatusHardeningTest, AFullChannelMakesRoomForANewViewer) {
    start();
    constexpr int kAll = WebStatusServer::kMaxEventClients;
    constexpr int kPer = WebStatusServer::kMaxEventClientsPerAddress;
    std::vector<std::unique_ptr<RawConnection>> streams;
    for (int i = 0; i < kAll; ++i) {
        const std::string address = "127.0.0." + std::to_string(51 + i / kPer);
        streams.push_back(std::make_unique<RawConnection>(server.port(), address.c_str()));
        ASSERT_TRUE(streams.back()->send("GET /events HTTP/1.1\r\n\r\n"));
        ASSERT_TRUE(waitUntil([&] { return server.events().clientCount() == i + 1; }));
    }

    for (const char* viewer : {"127.0.0.60", "127.0.0.61"}) {
        SCOPED_TRACE(viewer);
        RawConnection other(server.port(), viewer);
        ASSERT_TRUE(other.send("GET /events HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(other.receive().substr(0, 12), "HTTP/1.1 200");
    }
    EXPECT_EQ(server.events().givenWay(), 2u);
    std::string received;
    EXPECT_TRUE(streams[0]->closedWithin(2s, &received)) << "the oldest of 127.0.0.51";
    EXPECT_TRUE(streams[kPer]->closedWithin(2s, &received)) << "the oldest of 127.0.0.52";

    // An address that already holds as many as the most gets no more.
    const Reply refused = get("/events", "127.0.0.53");
    EXPECT_EQ(refused.status, 503);
}

TEST_F(WebStatusHardeningTest, AStalledStreamIsTimedFromItsOldestUntakenByte) {
    HttpLimits limits = server.limits();
    limits.writeStallTimeout = 1s;
    server.setLimits(limits);
    start();
    // Clients that never read: one with the smallest window the system gives, whose system soon
    // stops acknowledging, and one whose system takes in tens of kilobytes for it; beside them one
    // that reads.
    RawConnection tiny(server.port(), "127.0.0.41", 1);
    RawConnection roomy(server.port(), "127.0.0.42");
    RawConnection reader(server.port(), "127.0.0.43");
    for (RawConnection* client : {&tiny, &roomy, &reader})
        ASSERT_TRUE(client->send("GET /events HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(waitUntil([&] { return server.events().clientCount() == 3; }));
    std::atomic<bool> reading{true};
    std::atomic<std::size_t> eventBytes{0};
    std::thread drain([&] {
        while (reading)
            eventBytes += reader.receive().size();
    });

    // Events twenty times a second: either system alone would take them for several seconds
    // before a write ever blocked.
    QElapsedTimer clock;
    clock.start();
    qint64 tinyGoneMs = 0;
    const bool bothGone = waitUntil(
        [&] {
            sample(float(20 + clock.elapsed() % 1000 / 10.0));
            server.publish(status.snapshot());
            TestSupport::spinFor(50ms);
            const int left = server.events().clientCount();
            if (left <= 2 && tinyGoneMs == 0)
                tinyGoneMs = clock.elapsed();
            return left == 1;
        },
        20s);
    const qint64 roomyGoneMs = clock.elapsed();
    const std::size_t eventsRead = eventBytes;
    reading = false;
    server.stop(); // ends the reader's stream, and so the drain thread's read
    drain.join();

    ASSERT_TRUE(bothGone);
    EXPECT_GT(eventsRead, 0u);
    // Dropped a stall timeout after the first byte their side left untaken, plus a watch's tick
    // and, for the roomy one, the 16 KiB its system may hold unread before that counts.
    EXPECT_LT(tinyGoneMs, 2500);
    EXPECT_LT(roomyGoneMs, 6000);
    std::printf("[ measured ] streams that read nothing dropped after %lld ms (tiny window) and "
                "%lld ms (default window), stall timeout 1000 ms\n",
                static_cast<long long>(tinyGoneMs), static_cast<long long>(roomyGoneMs));
}

TEST_F(WebStatusHardeningTest, WrongTokensAreSaidOnceAWindowAndHeldOffAfterTwenty) {
    server.setTokenWindow(1s);
    start(QStringLiteral("s3cret"));
    const char* const guesser = "127.0.0.51";
    const std::string right = "Authorization: Bearer s3cret\r\n";
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < WebStatusServer::kMaxTokenFailures; ++i)
        ASSERT_EQ(get("/api/status?token=guess" + std::to_string(i), guesser).status, 401) << i;

    // Now its wrong tokens wait; the right one always passes, and a request without one is 401.
    const Reply held = get("/api/status?token=guess", guesser);
    EXPECT_EQ(held.status, 429);
    EXPECT_EQ(held.header("Retry-After"), "1");
    EXPECT_EQ(get("/api/status", guesser, right).status, 200);
    EXPECT_EQ(get("/api/status", guesser).status, 401);
    EXPECT_EQ(get("/api/status", "127.0.0.52", right).status, 200);
    EXPECT_EQ(get("/api/status", "127.0.0.52").status, 401);
    ASSERT_LT(clock.elapsed(), 1000) << "the guesses outlasted the window";
    const QString guesserLine =
        QStringLiteral("Pagina di stato: token di accesso errato da 127.0.0.51");
    const QStringList expected{
        guesserLine,
        QStringLiteral("Pagina di stato: 127.0.0.51 respinto per 1 s dopo 20 token errati")};
    ASSERT_TRUE(waitUntil([&] { return lines.size() >= 2; }));
    EXPECT_EQ(lines, expected) << "a request without a token is no guess";

    // A window later the address is heard again, and the next refusal carries the count.
    ASSERT_TRUE(waitUntil([&] { return clock.elapsed() > 1100; }, 3s));
    EXPECT_EQ(get("/api/status?token=again", guesser).status, 401);
    ASSERT_TRUE(waitUntil([&] { return lines.size() == 3; }));
    EXPECT_EQ(lines.last(), guesserLine + QStringLiteral(" (altre 20 richieste rifiutate)"));
}

// A scraper that forgot its token beside the real one on the same address (the Prometheus
// server's): the real scrapes all pass, none of the tokenless ones counts or is said.
TEST_F(WebStatusHardeningTest, RequestsWithoutATokenLockNobodyOut) {
    start(QStringLiteral("s3cret"));
    const char* const prometheus = "127.0.0.53";
    int scraped = 0;
    for (int round = 0; round < 25; ++round) {
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(get("/metrics", prometheus).status, 401);
        scraped += get("/metrics", prometheus, "Authorization: Bearer s3cret\r\n").status == 200;
    }
    EXPECT_EQ(scraped, 25);
    // The first wrong token is the first thing said of that address.
    EXPECT_EQ(get("/metrics?token=wrong", prometheus).status, 401);
    ASSERT_TRUE(waitUntil([&] { return !lines.isEmpty(); }));
    EXPECT_EQ(lines, QStringList{
                         QStringLiteral("Pagina di stato: token di accesso errato da 127.0.0.53")});
}

TEST_F(WebStatusHardeningTest, ASlowHeadFloodLeavesRoomForOthers) {
    start(); // the production limits
    // 300 connections from 30 computers, each sending its head a byte every half second.
    constexpr int kFlood = 300;
    constexpr int kComputers = 30;
    std::vector<std::unique_ptr<RawConnection>> flood;
    std::vector<std::string> sources;
    for (int i = 0; i < kComputers; ++i)
        sources.push_back("127.0.1." + std::to_string(i + 1));
    for (int i = 0; i < kFlood; ++i) {
        flood.push_back(std::make_unique<RawConnection>(
            server.port(), sources[std::size_t(i % kComputers)].c_str()));
        ASSERT_TRUE(flood.back()->connected());
        flood.back()->send("GET / HTTP/1.1\r\nX-Slow: ");
    }
    std::atomic<bool> flooding{true};
    std::thread trickle([&] {
        while (flooding) {
            for (const auto& connection : flood)
                connection->send("x");
            std::this_thread::sleep_for(500ms);
        }
    });
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() >= kFlood; }));

    // A scraper's requests meanwhile, one after the other.
    std::vector<qint64> times;
    for (int i = 0; i < 24; ++i) {
        QElapsedTimer clock;
        clock.start();
        const Reply metrics = get("/metrics");
        times.push_back(clock.nsecsElapsed() / 1000);
        EXPECT_EQ(metrics.status, 200) << i;
    }
    const bool floodStillOn = server.connectionCount() >= kFlood;
    flooding = false;
    trickle.join();

    EXPECT_TRUE(floodStillOn) << "the flood was cut before the requests were done";
    std::sort(times.begin(), times.end());
    EXPECT_LT(times.back(), 1'000'000) << "a request waited behind the flood";
    std::printf("[ measured ] /metrics during a %d-connection slow-head flood: median %.1f ms, "
                "slowest %.1f ms of %zu\n",
                kFlood, double(times[times.size() / 2]) / 1000.0, double(times.back()) / 1000.0,
                times.size());
}

} // namespace
