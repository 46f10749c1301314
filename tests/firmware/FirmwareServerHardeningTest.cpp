// The firmware server against clients that misbehave on the network: strangers and devices that
// trickle their request, heads far too long or malformed, Range headers, request bodies, readers
// that stop, a stream of refused connections, and stop() with all of them connected.
#include "FirmwareTestSupport.h"
#include "RawClient.h"
#include "tests/support/RawConnection.h"

#include <QElapsedTimer>
#include <QFile>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace FirmwareTest;
using namespace std::chrono_literals;

namespace {

// The server's log lines the tests wait for: the end of a served image, and refusals of either
// loopback address.
const QString kDoneLine = QStringLiteral("Finito!");
const QString kRefusedLocal = QStringLiteral("Richiesta firmware rifiutata: 127.0.0.1");
const QString kRefusedOther = QStringLiteral("Richiesta firmware rifiutata: 127.0.0.2");
// A second loopback address: on this computer it plays a stranger beside the device at 127.0.0.1.
const char* const kStranger = "127.0.0.2";

// Each of extraHeaders must end with "\r\n"; the final "\r\n" is the blank line that ends the
// head.
std::string getRequest(const std::string& extraHeaders = {}) {
    return "GET /firmware.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
}

// Sends one byte on each connection every `interval` on a thread of its own until destroyed;
// connections the server has closed just fail their sends.
class Trickle final {
public:
    // The thread first sends `prefix` on every connection, then one "X" to each every interval. It
    // keeps a reference to `connections`, so the vector must outlive the Trickle; the tests
    // declare it first, so it is destroyed after.
    Trickle(const std::vector<std::unique_ptr<RawConnection>>& connections,
            std::chrono::milliseconds interval, std::string prefix = "GET / HTTP/1.1\r\n")
        : m_thread([&connections, interval, prefix, this] {
            for (const auto& connection : connections)
                connection->send(prefix);
            // m_stop is checked once per round, so the destructor can wait up to one interval plus
            // one round of sends.
            while (!m_stop) {
                for (const auto& connection : connections)
                    connection->send("X");
                std::this_thread::sleep_for(interval);
            }
        }) {}
    // Joining here means the thread never sends on connections that are already destroyed.
    ~Trickle() {
        m_stop = true;
        m_thread.join();
    }
    Trickle(const Trickle&) = delete;
    Trickle& operator=(const Trickle&) = delete;

private:
    // Declared before m_thread, so it is initialised before the thread that reads it starts.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The resident memory of this process.
qint64 residentBytes() {
    // The second field of /proc/self/statm is the count of resident pages; for example, 2048 pages
    // of 4096 bytes is 8 MiB. It gives 0 when the file cannot be read.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

// Opens `count` connections from `source`; whether they connected is left to the caller to check.
std::vector<std::unique_ptr<RawConnection>> connectMany(quint16 port, int count,
                                                        const char* source) {
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < count; ++i)
        connections.push_back(std::make_unique<RawConnection>(port, source));
    return connections;
}

class FirmwareServerHardeningTest : public ServerFixture {
protected:
    // Limits only take effect if they are set before the server starts.
    void startWith(const HttpLimits& limits) {
        m_server->setLimits(limits);
        startServer();
    }

    // Lets queued log lines arrive, then tells whether any came.
    bool anyLineWithin(std::chrono::milliseconds wait) {
        // Returns as soon as a line arrives, so a check that no line comes always waits the whole
        // `wait`.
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
        // 32 connections from one address, each sending a byte every 20 ms. The download must
        // still finish in under 1 s, far below the 3 s each trickler may hold a connection.
        const auto tricklers = connectMany(m_server->port(), 32, c.source);
        for (const auto& trickler : tricklers)
            ASSERT_TRUE(trickler->connected());
        // Declared after `tricklers`, so it is destroyed first and stops sending before the
        // connections close.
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
            // A refused stranger is closed without a single byte of answer.
            for (const auto& trickler : tricklers) {
                std::string received;
                EXPECT_TRUE(trickler->closedWithin(1s, &received));
                EXPECT_TRUE(received.empty()) << received;
            }
            // 32 refusals from one address within one window make a single log line, and no "IP
            // remoto" line, because strangers are never served.
            EXPECT_EQ(m_lines.count(kRefusedOther), 1);
            EXPECT_FALSE(m_lines.contains(QStringLiteral("IP remoto -> 127.0.0.2")));
        }
        // The tricklers never finish a request, so only the client's download is logged.
        EXPECT_EQ(m_lines.count(QStringLiteral("Richiesta firmware")), 1);
    }
}

TEST_F(FirmwareServerHardeningTest, TricklingRequestIsCutAtItsDeadline) {
    writeImage(patternBytes(1000));
    HttpLimits limits;
    // With a 300 ms deadline, a request still arriving a byte every 20 ms is cut after about 15
    // bytes.
    limits.requestDeadline = 300ms;
    startWith(limits);

    struct Case {
        const char* name;
        std::string start; // then one byte every 20 ms
    };
    // The head case never ends its X-Slow line. The body case promises 1000 bytes, which at one
    // byte every 20 ms would take 20 s.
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
        // The clock starts after the first send, so the cut should come near 300 ms; 250 allows
        // for timer slack and 1500 for a loaded machine.
        EXPECT_GE(elapsedMs, 250);
        EXPECT_LT(elapsedMs, 1500);
        EXPECT_TRUE(received.empty()) << received;
        // A request cut at its deadline is never logged.
        EXPECT_FALSE(anyLineWithin(50ms)) << m_lines.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(FirmwareServerHardeningTest, OversizedHeadIsRefusedAtTheCap) {
    writeImage(patternBytes(1000));
    startServer();

    struct Case {
        const char* name;
        std::string head;
        bool served;
    };
    std::string manyLines;
    // Each line is 20 bytes, so this stops at 52429 lines, 1,048,580 bytes.
    while (manyLines.size() < 1024 * 1024)
        manyLines += "X-Line: 0123456789\r\n";
    for (const Case& c :
         {Case{"a 15,000-byte header line", "X-Big: " + std::string(15000, 'a'), true},
          Case{"one 1 MB header line", "X-Big: " + std::string(1024 * 1024, 'a'), false},
          Case{"1 MB of short header lines", manyLines, false}, Case{"a 1 MB target", "", false}}) {
        SCOPED_TRACE(c.name);
        m_lines.clear();
        RawConnection device(m_server->port());
        ASSERT_TRUE(device.connected());
        // An empty head stands for the case that puts 1 MB into the target of the request line.
        const std::string request =
            c.head.empty() ? "GET /" + std::string(1024 * 1024, 't') + " HTTP/1.1\r\n\r\n"
                           : "GET / HTTP/1.1\r\n" + c.head + "\r\n\r\n";
        // A sender of its own: the server stops reading long before the last byte.
        std::thread sender([&] { device.send(request); });
        std::string received;
        const bool closed = device.closedWithin(5s, &received);
        sender.join();

        EXPECT_TRUE(closed);
        if (c.served) {
            EXPECT_EQ(received.substr(0, 12), "HTTP/1.1 200");
            EXPECT_TRUE(waitForLine(kDoneLine));
        } else {
            // Said when the client still reads (431, or 414 for the request line), then closed.
            EXPECT_TRUE(received.empty() || received.substr(0, 12) == "HTTP/1.1 431" ||
                        received.substr(0, 12) == "HTTP/1.1 414")
                << received.substr(0, 100);
            EXPECT_FALSE(anyLineWithin(50ms)) << m_lines.join(QLatin1Char('|')).toStdString();
        }
        // Each case waits until the server holds no connection, so the next starts from a clean
        // state.
        EXPECT_TRUE(waitUntil([&] { return m_server->connectionCount() == 0; }));
    }
}

TEST_F(FirmwareServerHardeningTest, RangeIsIgnoredAndTheWholeImageSent) {
    const QByteArray image = patternBytes(200 * 1024 + 5);
    writeImage(image);
    startServer();

    // A single byte, a start past the end, two ranges, a suffix, a reversed range and an unknown
    // unit: each must still get 200 with all 204805 bytes.
    for (const char* range : {"bytes=0-0", "bytes=99999999-", "bytes=0-10,20-30", "bytes=-1",
                              "bytes=5-2", "lines=1-2"}) {
        SCOPED_TRACE(range);
        m_lines.clear();
        RawConnection device(m_server->port());
        ASSERT_TRUE(device.send(getRequest(std::string("Range: ") + range + "\r\n")));
        const std::string response = device.receiveAll();

        const std::size_t headEnd = response.find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos) << response.substr(0, 200);
        // The head keeps its last "\r\n" so that the Content-Length search can require the line to
        // end there.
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
    // The cap is read from the server's limits, so the cases follow whatever value it has.
    const std::size_t cap = m_server->limits().maxBodyBytes;

    struct Case {
        const char* name;
        std::string request;
        const char* status; // empty: closed without an answer
        bool served;        // the image and its log lines
    };
    const std::string fullBody(cap, 'b');
    for (const Case& c :
         {Case{"body at the cap",
               "POST /u HTTP/1.1\r\nContent-Length: " + std::to_string(cap) + "\r\n\r\n" + fullBody,
               "HTTP/1.1 200", true},
          Case{"chunked body",
               "POST /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
               "5\r\nhello\r\n0\r\n\r\n",
               "HTTP/1.1 200", true},
          // Its end is seen wherever it falls in what arrives together.
          Case{"chunked body with bytes after its end",
               "POST /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
               "5\r\nhello\r\n0\r\n\r\nGET / HTTP/1.1\r\n\r\n",
               "HTTP/1.1 200", true},
          Case{"body past the cap",
               "POST /u HTTP/1.1\r\nContent-Length: " + std::to_string(cap + 1) + "\r\n\r\n",
               "HTTP/1.1 413", false},
          // libmicrohttpd answers before a body or after it: one that outgrows the cap is cut.
          Case{"chunked past the cap",
               "POST /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n20000\r\n" +
                   std::string(0x20000, 'c'),
               "", false},
          Case{"other method", "PUT /u HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405",
               false},
          Case{"no HTTP", "HELLO\r\n\r\n", "", false}}) {
        SCOPED_TRACE(c.name);
        m_lines.clear();
        RawConnection device(m_server->port());
        ASSERT_TRUE(device.send(c.request));
        std::string response;
        EXPECT_TRUE(device.closedWithin(5s, &response));

        // For an empty status, strlen gives 0 and this compares two empty strings, so the real
        // check for those cases is the empty response below.
        EXPECT_EQ(response.substr(0, std::strlen(c.status)), c.status) << response.substr(0, 100);
        if (c.served) {
            // The image is the last thing on the wire, after the head.
            EXPECT_TRUE(response.size() >= std::size_t(image.size()) &&
                        response.substr(response.size() - std::size_t(image.size())) ==
                            toStd(image));
            EXPECT_TRUE(waitForLine(kDoneLine));
            // A single log line, so the GET after the chunked body's end is not served as a second
            // request.
            EXPECT_EQ(m_lines.count(QStringLiteral("Richiesta firmware")), 1);
        } else {
            if (!*c.status) {
                EXPECT_TRUE(response.empty()) << response.substr(0, 100);
            }
            EXPECT_FALSE(anyLineWithin(50ms)) << m_lines.join(QLatin1Char('|')).toStdString();
        }
    }
}

TEST_F(FirmwareServerHardeningTest, MalformedHeadsAreRefused) {
    writeImage(patternBytes(100));
    startServer();

    struct Case {
        const char* name;
        std::string head; // after the request line, to the blank line (and a body)
        const char* status;
    };
    const std::string nul(1, '\0');
    for (const Case& c : {
             // Every case is a POST to /u whose head continues from here, so only the listed fault
             // differs between cases.
             Case{"NUL in a header value", "X-A: a" + nul + "b\r\n\r\n", "HTTP/1.1 400"},
             Case{"NUL ending the last header value", "Host: x" + nul + "junk\r\n\r\n",
                  "HTTP/1.1 400"},
             Case{"control character in a header value", "X-A: a\x01b\r\n\r\n", "HTTP/1.1 400"},
             Case{"DEL in a header value", "X-A: a\x7f\r\n\r\n", "HTTP/1.1 400"},
             Case{"control character in a header name", "X\x01A: b\r\n\r\n", "HTTP/1.1 400"},
             Case{"space before the colon", "Host : x\r\n\r\n", "HTTP/1.1 400"},
             Case{"folded header line", "X-A: a\r\n b\r\n\r\n", "HTTP/1.1 400"},
             Case{"two different lengths", "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello",
                  "HTTP/1.1 400"},
             Case{"two different 20-digit lengths",
                  "Content-Length: 12345678901234567890\r\n"
                  "Content-Length: 12345678901234567891\r\n\r\n",
                  "HTTP/1.1 400"},
             Case{"a length past any number",
                  "Content-Length: 123456789012345678901234567890\r\n\r\n", "HTTP/1.1 413"},
             Case{"negative length", "Content-Length: -1\r\n\r\n", "HTTP/1.1 400"},
             Case{"coding that only contains chunked", "Transfer-Encoding: xchunkedx\r\n\r\n",
                  "HTTP/1.1 400"},
             Case{"coding other than chunked", "Transfer-Encoding: gzip\r\n\r\n", "HTTP/1.1 400"},
             Case{"codings ending in chunked", "Transfer-Encoding: gzip, chunked\r\n\r\n",
                  "HTTP/1.1 501"},
             Case{"two codings", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
                  "HTTP/1.1 400"},
             Case{"coding beside a length",
                  "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n", "HTTP/1.1 400"},
             Case{"the same length twice", "Content-Length: 1\r\nContent-Length: 1\r\n\r\nx",
                  "HTTP/1.1 200"},
             Case{"bare line feeds", "Host: x\n\n", "HTTP/1.1 200"},
         }) {
        SCOPED_TRACE(c.name);
        RawConnection device(m_server->port());
        ASSERT_TRUE(device.send("POST /u HTTP/1.1\r\n" + c.head));
        std::string response;
        EXPECT_TRUE(device.closedWithin(5s, &response));
        EXPECT_EQ(response.substr(0, 12), c.status) << response.substr(0, 100);
    }
    // A control character, a NUL or a space in the target as sent (encoded, they are the
    // target's own business: the firmware server ignores its path).
    for (const std::string& target :
         {std::string("/a\x01b"), "/a" + nul + "b", std::string("/a b")}) {
        // A raw control character, NUL or space in the target as sent gets 400 even on GET, before
        // the path is considered.
        RawConnection device(m_server->port());
        ASSERT_TRUE(device.send("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"));
        std::string response;
        EXPECT_TRUE(device.closedWithin(5s, &response));
        EXPECT_EQ(response.substr(0, 12), "HTTP/1.1 400") << response.substr(0, 100);
    }
}

TEST_F(FirmwareServerHardeningTest, ExpectContinueGetsItsGoAhead) {
    writeImage(patternBytes(100));
    startServer();
    RawConnection device(m_server->port());

    ASSERT_TRUE(
        device.send("POST /u HTTP/1.1\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n"));
    // The interim answer must come before the body is sent; it is exactly 25 bytes, "HTTP/1.1 100
    // Continue" plus two CRLFs.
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
    const QByteArray image = patternBytes(32 * 1024 * 1024);
    writeImage(image);
    // Against a 32 MiB image, a reader that stops is dropped after the write has stalled about one
    // second.
    m_server->setIoTimeout(300ms); // a whole second: the library counts in seconds
    startServer();
    const qint64 before = residentBytes();

    RawClient stalled(m_server->port());
    ASSERT_TRUE(stalled.send(getRequest()));
    ASSERT_TRUE(stalled.receiveSome());
    // One chunk read at a time, whatever the image's size: nowhere near the whole image.
    const qint64 growth = residentBytes() - before;
    // Growth under 8 MiB while 32 MiB is being served shows that the image is not held whole in
    // memory.
    EXPECT_LT(growth, 8 * 1024 * 1024);
    std::printf("[ measured ] resident growth serving a %lld MiB image: %.1f MiB\n",
                static_cast<long long>(image.size() >> 20), double(growth) / (1 << 20));

    const QString prefix = QStringLiteral("Errore -> Invio interrotto dopo ");
    ASSERT_TRUE(waitForLineStartingWith(prefix));
    const QString line = m_lines.last();
    // The total in the line is the full size, 33554432 bytes; the part sent before is left
    // unchecked.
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

    // A stalled reader, 8 trickling device connections, 8 trickling strangers and one idle
    // connection all stand against stop().
    RawClient stalled(m_server->port());
    ASSERT_TRUE(stalled.send(getRequest()));
    ASSERT_TRUE(stalled.receiveSome());
    const auto devices = connectMany(m_server->port(), 8, "127.0.0.1");
    const auto strangers = connectMany(m_server->port(), 8, kStranger);
    const Trickle trickleDevices(devices, 20ms);
    const Trickle trickleStrangers(strangers, 20ms);
    RawConnection idle(m_server->port());
    // Waits for only 10 of the 18 connections opened, since it need not rely on every one being
    // counted.
    ASSERT_TRUE(waitUntil([&] { return m_server->connectionCount() >= 10; }));

    QElapsedTimer clock;
    clock.start();
    m_server->stop();
    const qint64 elapsedMs = clock.elapsed();

    // Under 1 s, although the production deadlines alone would keep connections open for 3 s and
    // 10 s.
    EXPECT_LT(elapsedMs, 1000);
    EXPECT_FALSE(m_server->isListening());
    EXPECT_TRUE(idle.closedWithin(1s));
    EXPECT_TRUE(waitForLineStartingWith(QStringLiteral("Errore -> Invio interrotto dopo ")));
    // The stalled transfer is logged as cut off by the stop, and never as finished.
    EXPECT_TRUE(m_lines.last().endsWith(QStringLiteral(": Server arrestato durante l'invio")))
        << m_lines.last().toStdString();
    EXPECT_FALSE(m_lines.contains(kDoneLine));
}

} // namespace
