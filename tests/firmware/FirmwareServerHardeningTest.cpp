// The firmware server against clients that misbehave on the network: strangers and devices that
// trickle their request, heads far too long, Range headers, request bodies, readers that stop, a
// stream of refused connections, and stop() with all of them connected.
#include "FirmwareTestSupport.h"
#include "RawClient.h"
#include "RawConnection.h"

#include <QElapsedTimer>
#include <thread>
#include <vector>

using namespace FirmwareTest;
using namespace std::chrono_literals;

namespace {

const QString kDoneLine = QStringLiteral("Finito!");
const QString kRefusedLocal = QStringLiteral("Richiesta firmware rifiutata: 127.0.0.1");
const QString kRefusedOther = QStringLiteral("Richiesta firmware rifiutata: 127.0.0.2");
// A second loopback address: on this computer it plays a stranger beside the device at 127.0.0.1.
const char* const kStranger = "127.0.0.2";

std::string getRequest(const std::string& extraHeaders = {}) {
    return "GET /firmware.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
}

// Sends one byte on each connection every `interval` on a thread of its own until destroyed;
// connections the server has closed just fail their sends.
class Trickle final {
public:
    Trickle(const std::vector<std::unique_ptr<RawConnection>>& connections,
            std::chrono::milliseconds interval, std::string prefix = "GET / HTTP/1.1\r\n")
        : m_thread([&connections, interval, prefix, this] {
            for (const auto& connection : connections)
                connection->send(prefix);
            while (!m_stop) {
                for (const auto& connection : connections)
                    connection->send("X");
                std::this_thread::sleep_for(interval);
            }
        }) {}
    ~Trickle() {
        m_stop = true;
        m_thread.join();
    }
    Trickle(const Trickle&) = delete;
    Trickle& operator=(const Trickle&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

std::vector<std::unique_ptr<RawConnection>> connectMany(quint16 port, int count,
                                                        const char* source) {
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < count; ++i)
        connections.push_back(std::make_unique<RawConnection>(port, source));
    return connections;
}

class FirmwareServerHardeningTest : public ServerFixture {
protected:
    void startWith(const HttpLimits& limits) {
        m_server->setLimits(limits);
        startServer();
    }

    // Lets queued log lines arrive, then tells whether any came.
    bool anyLineWithin(std::chrono::milliseconds wait) {
        return waitUntil([this] { return !m_lines.isEmpty(); }, wait);
    }
};

TEST_F(FirmwareServerHardeningTest, TricklingClientsDoNotDelayTheDevicesDownload) {
    const QByteArray image = patternBytes(1024 * 1024);
    writeImage(image);
    startServer(); // the production deadlines: a trickler would hold a connection for 3 s

    struct Case {
        const char* name;
        const char* source;
        bool refused;
    };
    for (const Case& c : {Case{"strangers", kStranger, true},
                          Case{"the device's own address", "127.0.0.1", false}}) {
        SCOPED_TRACE(c.name);
        m_lines.clear();
        const auto tricklers = connectMany(m_server->port(), 32, c.source);
        for (const auto& trickler : tricklers)
            ASSERT_TRUE(trickler->connected());
        const Trickle trickle(tricklers, 20ms);

        QElapsedTimer clock;
        clock.start();
        const httplib::Result result = client().Get("/firmware.bin");
        const qint64 elapsedMs = clock.elapsed();

        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, 200);
        EXPECT_TRUE(result->body == toStd(image));
        EXPECT_LT(elapsedMs, 1000) << "the download waited behind the tricklers";
        ASSERT_TRUE(waitForLine(kDoneLine));
        if (c.refused) {
            for (const auto& trickler : tricklers) {
                std::string received;
                EXPECT_TRUE(trickler->closedWithin(1s, &received));
                EXPECT_TRUE(received.empty()) << received;
            }
            EXPECT_EQ(m_lines.count(kRefusedOther), 1);
            EXPECT_FALSE(m_lines.contains(QStringLiteral("IP remoto -> 127.0.0.2")));
        }
        EXPECT_EQ(m_lines.count(QStringLiteral("Richiesta firmware")), 1);
    }
}

TEST_F(FirmwareServerHardeningTest, TricklingRequestIsCutAtItsDeadline) {
    writeImage(patternBytes(1000));
    HttpLimits limits;
    limits.requestDeadline = 300ms;
    startWith(limits);

    struct Case {
        const char* name;
        std::string start; // then one byte every 20 ms
    };
    for (const Case& c : {Case{"head", "GET / HTTP/1.1\r\nX-Slow: "},
                          Case{"body", "POST / HTTP/1.1\r\nContent-Length: 1000\r\n\r\n"}}) {
        SCOPED_TRACE(c.name);
        m_lines.clear();
        RawConnection device(m_server->port());
        ASSERT_TRUE(device.send(c.start));
        QElapsedTimer clock;
        clock.start();
        bool closed = false;
        std::string received;
        while (!closed && clock.elapsed() < 5000) {
            device.send("x");
            closed = device.closedWithin(20ms, &received);
        }
        const qint64 elapsedMs = clock.elapsed();

        EXPECT_TRUE(closed);
        EXPECT_GE(elapsedMs, 250);
        EXPECT_LT(elapsedMs, 1500);
        EXPECT_TRUE(received.empty()) << received;
        EXPECT_FALSE(anyLineWithin(50ms)) << m_lines.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(FirmwareServerHardeningTest, OversizedHeadIsCutAtTheCapWithMemoryBounded) {
    writeImage(patternBytes(1000));
    startServer();
    const std::size_t cap = m_server->limits().maxHeadBytes;

    struct Case {
        const char* name;
        std::string head;
    };
    std::string manyLines;
    while (manyLines.size() < 1024 * 1024)
        manyLines += "X-Line: 0123456789\r\n";
    for (const Case& c : {Case{"one 1 MB header line", "X-Big: " + std::string(1024 * 1024, 'a')},
                          Case{"1 MB of short header lines", manyLines}}) {
        SCOPED_TRACE(c.name);
        RawConnection device(m_server->port());
        ASSERT_TRUE(device.connected());
        std::thread sender([&] { device.send("GET / HTTP/1.1\r\n" + c.head + "\r\n\r\n"); });

        qint64 mostBuffered = 0;
        bool closed = false;
        std::string received;
        QElapsedTimer clock;
        clock.start();
        while (!closed && clock.elapsed() < 3000) {
            mostBuffered = std::max(mostBuffered, m_server->bufferedBytes());
            closed = device.closedWithin(2ms, &received);
        }
        sender.join();

        EXPECT_TRUE(closed);
        EXPECT_TRUE(received.empty()) << received.substr(0, 100);
        EXPECT_LE(mostBuffered, qint64(2 * cap)) << "the head piled up beyond its cap";
        EXPECT_TRUE(waitUntil([&] { return m_server->connectionCount() == 0; }));
        EXPECT_EQ(m_server->bufferedBytes(), 0);
    }
    EXPECT_FALSE(anyLineWithin(50ms)) << m_lines.join(QLatin1Char('|')).toStdString();
}

TEST_F(FirmwareServerHardeningTest, RangeIsIgnoredAndTheWholeImageSent) {
    const QByteArray image = patternBytes(200 * 1024 + 5);
    writeImage(image);
    startServer();

    for (const char* range : {"bytes=0-0", "bytes=99999999-", "bytes=0-10,20-30", "bytes=-1",
                              "bytes=5-2", "lines=1-2"}) {
        SCOPED_TRACE(range);
        m_lines.clear();
        RawConnection device(m_server->port());
        ASSERT_TRUE(device.send(getRequest(std::string("Range: ") + range + "\r\n")));
        const std::string response = device.receiveAll();

        const std::size_t headEnd = response.find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos) << response.substr(0, 200);
        const std::string head = response.substr(0, headEnd + 2);
        EXPECT_EQ(head.substr(0, 17), "HTTP/1.1 200 OK\r\n") << head;
        EXPECT_NE(head.find("Content-Length: " + std::to_string(image.size()) + "\r\n"),
                  std::string::npos)
            << head;
        EXPECT_EQ(head.find("Content-Range"), std::string::npos) << head;
        EXPECT_EQ(head.find("multipart"), std::string::npos) << head;
        EXPECT_TRUE(response.substr(headEnd + 4) == toStd(image));
        ASSERT_TRUE(waitForLine(kDoneLine));
    }
}

TEST_F(FirmwareServerHardeningTest, RequestBodiesAreReadUpToTheirCap) {
    const QByteArray image = patternBytes(3000);
    writeImage(image);
    startServer();
    const std::size_t cap = m_server->limits().maxBodyBytes;

    struct Case {
        const char* name;
        std::string request;
        const char* statusLine;
        bool served; // the image and its log lines
    };
    const std::string fullBody(cap, 'b');
    for (const Case& c :
         {Case{"body at the cap",
               "POST /u HTTP/1.1\r\nContent-Length: " + std::to_string(cap) + "\r\n\r\n" + fullBody,
               "HTTP/1.1 200 OK", true},
          Case{"chunked body",
               "POST /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
               "5\r\nhello\r\n0\r\n\r\n",
               "HTTP/1.1 200 OK", true},
          Case{"body past the cap",
               "POST /u HTTP/1.1\r\nContent-Length: " + std::to_string(cap + 1) + "\r\n\r\n",
               "HTTP/1.1 413 Payload Too Large", false},
          Case{"chunked past the cap",
               "POST /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n20000\r\n" +
                   std::string(0x20000, 'c'),
               "HTTP/1.1 413 Payload Too Large", false},
          Case{"other method", "PUT /u HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
               "HTTP/1.1 405 Method Not Allowed", false},
          Case{"no HTTP", "HELLO\r\n\r\n", "HTTP/1.1 400 Bad Request", false}}) {
        SCOPED_TRACE(c.name);
        m_lines.clear();
        RawConnection device(m_server->port());
        ASSERT_TRUE(device.send(c.request));
        std::string response;
        EXPECT_TRUE(device.closedWithin(5s, &response));

        EXPECT_EQ(response.substr(0, std::strlen(c.statusLine)), c.statusLine)
            << response.substr(0, 100);
        if (c.served) {
            EXPECT_TRUE(response.size() >= std::size_t(image.size()) &&
                        response.substr(response.size() - std::size_t(image.size())) ==
                            toStd(image));
            EXPECT_TRUE(waitForLine(kDoneLine));
        } else {
            EXPECT_FALSE(anyLineWithin(50ms)) << m_lines.join(QLatin1Char('|')).toStdString();
        }
    }
}

TEST_F(FirmwareServerHardeningTest, ExpectContinueGetsItsGoAhead) {
    writeImage(patternBytes(100));
    startServer();
    RawConnection device(m_server->port());

    ASSERT_TRUE(
        device.send("POST /u HTTP/1.1\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n"));
    EXPECT_EQ(device.receive(25), "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(device.send("x=11"));

    EXPECT_EQ(device.receiveAll().substr(0, 15), "HTTP/1.1 200 OK");
}

TEST_F(FirmwareServerHardeningTest, RefusalsAreLoggedOncePerAddressPerWindow) {
    HttpLimits limits;
    limits.refusalWindow = 1s;
    startWith(limits);
    m_server->setAllowedClients({QStringLiteral("10.0.0.9")});
    constexpr int kAttempts = 50;

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kAttempts; ++i) {
        RawConnection refused(m_server->port());
        ASSERT_TRUE(refused.connected());
        ASSERT_TRUE(refused.closedWithin(1s)) << i;
    }
    RawConnection other(m_server->port(), kStranger);
    ASSERT_TRUE(other.closedWithin(1s));
    ASSERT_TRUE(waitForLine(kRefusedOther));
    ASSERT_LT(clock.elapsed(), 1000) << "the attempts outlasted the window";
    EXPECT_EQ(m_lines, QStringList({kRefusedLocal, kRefusedOther}));

    // Past the window the next refusal is logged, with the count of those left out.
    ASSERT_TRUE(waitUntil([&] { return clock.elapsed() > 1050; }, 2s));
    RawConnection late(m_server->port());
    ASSERT_TRUE(late.closedWithin(1s));
    const QString counted =
        kRefusedLocal + QStringLiteral(" (altre %1 richieste rifiutate)").arg(kAttempts - 1);
    ASSERT_TRUE(waitForLine(counted)) << m_lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(m_lines.size(), 3);
}

TEST_F(FirmwareServerHardeningTest, ReaderThatStopsIsDroppedAfterTheWriteStall) {
    const QByteArray image = patternBytes(16 * 1024 * 1024);
    writeImage(image);
    m_server->setIoTimeout(300ms);
    startServer();

    RawClient stalled(m_server->port());
    ASSERT_TRUE(stalled.send(getRequest()));
    ASSERT_TRUE(stalled.receiveSome());
    // One chunk queued at most, whatever the image's size.
    EXPECT_LE(m_server->bufferedBytes(), qint64(FirmwareServer::kChunkSize + 1024));

    const QString prefix = QStringLiteral("Errore -> Invio interrotto dopo ");
    ASSERT_TRUE(waitForLineStartingWith(prefix));
    const QString line = m_lines.last();
    EXPECT_TRUE(line.endsWith(QStringLiteral(" di %1 byte: il client ha chiuso la connessione o "
                                             "non riceve più")
                                  .arg(image.size())))
        << line.toStdString();
    EXPECT_FALSE(m_lines.contains(kDoneLine));
    EXPECT_TRUE(waitUntil([&] { return m_server->connectionCount() == 0; }));
}

TEST_F(FirmwareServerHardeningTest, StopReturnsWithinASecondWhateverTheClientsDo) {
    writeImage(patternBytes(16 * 1024 * 1024));
    startServer(); // the production deadlines: 3 s for a request, 10 s for a stalled reader

    RawClient stalled(m_server->port());
    ASSERT_TRUE(stalled.send(getRequest()));
    ASSERT_TRUE(stalled.receiveSome());
    const auto devices = connectMany(m_server->port(), 8, "127.0.0.1");
    const auto strangers = connectMany(m_server->port(), 8, kStranger);
    const Trickle trickleDevices(devices, 20ms);
    const Trickle trickleStrangers(strangers, 20ms);
    RawConnection idle(m_server->port());
    ASSERT_TRUE(waitUntil([&] { return m_server->connectionCount() >= 10; }));

    QElapsedTimer clock;
    clock.start();
    m_server->stop();
    const qint64 elapsedMs = clock.elapsed();

    EXPECT_LT(elapsedMs, 1000);
    EXPECT_FALSE(m_server->isListening());
    EXPECT_TRUE(idle.closedWithin(1s));
    EXPECT_TRUE(waitForLineStartingWith(QStringLiteral("Errore -> Invio interrotto dopo ")));
    EXPECT_TRUE(m_lines.last().endsWith(QStringLiteral(": Server arrestato durante l'invio")))
        << m_lines.last().toStdString();
    EXPECT_FALSE(m_lines.contains(kDoneLine));
}

} // namespace
