// Starting and stopping the firmware server: busy ports, repeated calls, stalled clients.
#include "FirmwareTestSupport.h"
#include "RawClient.h"
#include "firmware/FirmwareServerError.h"

#include <QDir>
#include <QTcpServer>
#include <future>

using namespace FirmwareTest;
using namespace std::chrono_literals;

namespace {

// Drives the fixture's firmware server through start, stop, restart and destruction on loopback,
// checking isListening(), port() and whether plain HTTP clients can still connect. A failed start
// must throw FirmwareServerError and leave the server stopped with port 0. A second start must
// keep the first listener, and stop() must return even while a client has stalled a download. One
// test compares the count of open file descriptors before and after repeated start/stop pairs.
class FirmwareServerLifecycleTest : public ServerFixture {};

TEST_F(FirmwareServerLifecycleTest, BusyPortThrowsNamingThePort) {
    QTcpServer holder;
    // Port 0 lets the system pick a free port, and holder keeps it bound for the whole test, so
    // start() on it has to fail.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const quint16 busy = holder.serverPort();

    try {
        m_server->start(QHostAddress::LocalHost, busy);
        FAIL() << "start() returned on a busy port";
    } catch (const FirmwareServerError& error) {
        const QString prefix = QStringLiteral("Impossibile aprire la porta HTTP %1: ").arg(busy);
        EXPECT_TRUE(error.message().startsWith(prefix)) << error.what();
        EXPECT_GT(error.message().size(), prefix.size()) << "the system's reason is missing";
        // what() must hold the same text as message(), read as UTF-8.
        EXPECT_EQ(QString::fromUtf8(error.what()), error.message());
    }
    EXPECT_FALSE(m_server->isListening());
    EXPECT_EQ(m_server->port(), 0);

    // The failure leaves nothing behind: another port still works.
    startServer();
}

TEST_F(FirmwareServerLifecycleTest, StartTwiceKeepsTheFirstListener) {
    writeImage(patternBytes(10));
    startServer();
    const quint16 port = m_server->port();

    // A new listener would get a fresh system-chosen port, so an unchanged port() shows the second
    // call kept the first one.
    m_server->start(QHostAddress::LocalHost, 0);

    EXPECT_EQ(m_server->port(), port);
    const httplib::Result result = client().Get("/");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
}

TEST_F(FirmwareServerLifecycleTest, StopEndsListeningAndStartListensAgain) {
    writeImage(patternBytes(10));
    m_server->stop(); // not listening yet: nothing to do
    startServer();
    const quint16 first = m_server->port();

    m_server->stop();
    EXPECT_FALSE(m_server->isListening());
    EXPECT_EQ(m_server->port(), 0);
    // A connection to the old port is refused, so the Result converts to false.
    EXPECT_FALSE(httplib::Client("127.0.0.1", first).Get("/"));

    startServer();
    const httplib::Result result = client().Get("/");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
}

TEST_F(FirmwareServerLifecycleTest, StopRightAfterStartDoesNotHangNorLeak) {
    const auto openFiles = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
    m_server->start(QHostAddress::LocalHost, 0); // the library's first start sets up for good
    m_server->stop();
    // The baseline is taken after one start/stop pair, so whatever the first start sets up once is
    // not counted against the loop; /proc/self/fd lists this process's open descriptors on Linux.
    const auto before = openFiles();
    for (int i = 0; i < 20; ++i) {
        m_server->start(QHostAddress::LocalHost, 0);
        m_server->stop();
    }
    EXPECT_FALSE(m_server->isListening());
    EXPECT_EQ(openFiles(), before) << "a start left a socket or a thread's file open";
}

TEST_F(FirmwareServerLifecycleTest, StopWithAStalledDownloadDoesNotHang) {
    writeImage(patternBytes(16 * 1024 * 1024));
    // A 16 MiB image cannot fit the stalled client's small receive window, so the server's write
    // blocks, with a 300 ms I/O timeout set beforehand.
    m_server->setIoTimeout(300ms);
    startServer();
    RawClient stalled(m_server->port());
    ASSERT_TRUE(stalled.send("GET / HTTP/1.1\r\nHost: reactor\r\n\r\n"));
    ASSERT_TRUE(stalled.receiveSome());

    // stop() runs on another thread so that a hang shows up as a failed wait_for after 10 s
    // instead of blocking the test.
    std::future<void> stopping = std::async(std::launch::async, [this] { m_server->stop(); });

    ASSERT_EQ(stopping.wait_for(10s), std::future_status::ready)
        << "stop() is stuck behind the stalled client";
    EXPECT_FALSE(m_server->isListening());
    EXPECT_TRUE(waitForLineStartingWith(QStringLiteral("Errore -> Invio interrotto dopo ")));
    EXPECT_FALSE(m_lines.contains(QStringLiteral("Finito!")));
}

TEST_F(FirmwareServerLifecycleTest, DestroyingAListeningServerStopsIt) {
    startServer();
    const quint16 port = m_server->port();

    // Only the destructor runs here, with no stop() call, and the old port must refuse connections
    // afterwards.
    m_server.reset();

    EXPECT_FALSE(httplib::Client("127.0.0.1", port).Get("/"));
}

} // namespace
