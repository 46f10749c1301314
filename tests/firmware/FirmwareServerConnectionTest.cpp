// The firmware server seen from a bare TCP socket: what goes on the wire for HEAD, a device that
// hangs up in the middle of the image, and a connection that never sends its request.
#include "FirmwareTestSupport.h"
#include "tests/support/RawConnection.h"

#include <future>

using namespace FirmwareTest;
using namespace std::chrono_literals;

namespace {

std::string request(const char* method, const char* path) {
    return std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

class FirmwareServerConnectionTest : public ServerFixture {};

TEST_F(FirmwareServerConnectionTest, HeadSendsTheHeaderAndNotOneByteMore) {
    const QByteArray image = patternBytes(100 * 1024);
    writeImage(image);
    startServer();

    RawConnection device(m_server->port());
    ASSERT_TRUE(device.connected());
    ASSERT_TRUE(device.send(request("HEAD", "/update/image")));
    const std::string response = device.receiveAll(); // the server closes after one response

    const std::size_t headerEnd = response.find("\r\n\r\n");
    ASSERT_NE(headerEnd, std::string::npos) << response;
    EXPECT_EQ(response.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_NE(response.find("Content-Length: " + std::to_string(image.size()) + "\r\n"),
              std::string::npos)
        << response;
    EXPECT_EQ(response.size(), headerEnd + 4) << "HEAD carried a body";
    ASSERT_TRUE(waitForLine(QStringLiteral("Finito!")));
    EXPECT_EQ(m_lines,
              QStringList({QStringLiteral("IP remoto -> 127.0.0.1"),
                           QStringLiteral("Richiesta firmware"), QStringLiteral("Finito!")}));
}

TEST_F(FirmwareServerConnectionTest, DeviceHangingUpMidImageIsLoggedAndTheNextIsServed) {
    // Far more than the two sides' socket buffers hold, so the hang-up meets a write.
    const QByteArray image = patternBytes(16 * 1024 * 1024);
    writeImage(image);
    startServer();

    {
        RawConnection quitter(m_server->port(), "127.0.0.1", 4096);
        ASSERT_TRUE(quitter.connected());
        ASSERT_TRUE(quitter.send(request("GET", "/firmware.bin")));
        EXPECT_FALSE(quitter.receive().empty());
    } // closed with most of the image unread

    ASSERT_TRUE(waitForLineStartingWith(QStringLiteral("Errore -> ")))
        << m_lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(m_lines.contains(QStringLiteral("Finito!")));

    m_lines.clear();
    RawConnection next(m_server->port());
    ASSERT_TRUE(next.connected());
    ASSERT_TRUE(next.send(request("GET", "/")));
    const std::string response = next.receiveAll();
    ASSERT_GE(response.size(), static_cast<std::size_t>(image.size()));
    EXPECT_TRUE(response.compare(response.size() - static_cast<std::size_t>(image.size()),
                                 std::string::npos, toStd(image)) == 0)
        << "the next image is not byte-exact";
    EXPECT_TRUE(waitForLine(QStringLiteral("Finito!")));
}

TEST_F(FirmwareServerConnectionTest, StopReturnsPromptlyWithAnIdleConnection) {
    // The production I/O timeout: an idle connection must not hold the console's exit for it.
    writeImage(patternBytes(10));
    startServer();
    RawConnection idle(m_server->port()); // connected, never sends its request
    ASSERT_TRUE(idle.connected());
    // Connections are accepted in order: once a later one is served, the idle one is taken up.
    const httplib::Result later = client().Get("/");
    ASSERT_TRUE(later) << httplib::to_string(later.error());

    std::future<void> stopping = std::async(std::launch::async, [this] { m_server->stop(); });
    const bool stopped = stopping.wait_for(5s) == std::future_status::ready;
    if (!stopped)
        idle.close(); // let the server go, so the test ends either way
    stopping.wait();
    EXPECT_TRUE(stopped) << "stop() waited for a connection that never sent a request";
    EXPECT_FALSE(m_server->isListening());
}

} // namespace
