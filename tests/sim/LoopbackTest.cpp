/*
 * Runs the simulator's network parts over real loopback sockets in one process: a plain QUdpSocket
 * acts as the console towards DeviceSocket and ReactorSimulator, and a small HTTP server feeds
 * FirmwareFetcher and the OTA command. Every wait goes through waitUntil, which pumps the Qt event
 * loop, so signals on both ends are delivered on this one thread.
 */
#include "QtPrinters.h"
#include "SimHarness.h"
#include "sim/DeviceSocket.h"
#include "sim/FirmwareFetcher.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <functional>
#include <gtest/gtest.h>

// Real sockets on 127.0.0.1 with ports the system picks. The waits only bound a test that would
// otherwise hang; nothing here measures time.
namespace {

constexpr int kPatienceMs = 10000;

// Returns true once done() holds and false after kPatienceMs; each round blocks up to 50 ms
// waiting for events instead of spinning.
bool waitUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(kPatienceMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Answers every request with one fixed response and closes, like the console's firmware server.
class TinyHttpServer final {
public:
    // Each connection's bytes are added to m_request until the blank line that ends the headers;
    // then the fixed response is written and the connection closed.
    explicit TinyHttpServer(QByteArray response)
        : m_response(std::move(response)) {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    ++requests;
                    socket->write(m_response);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    QByteArray request() const { return m_request; }

    // A minimal 200 reply whose Content-Length matches the body.
    static QByteArray ok(const QByteArray& body) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }

    int requests = 0;

private:
    QTcpServer m_server;
    QByteArray m_response;
    QByteArray m_request;
};

// done records that finished fired at all, so a reported failure can be told apart from no answer.
struct Fetched {
    bool done = false;
    bool ok = false;
    qint64 size = 0;
    QByteArray sha256;
    QString error;
};

// Also checks that a second fetch is refused while the first is running; the fetcher lives only
// for this call.
Fetched fetch(const QUrl& url) {
    FirmwareFetcher fetcher;
    Fetched result;
    QObject::connect(
        &fetcher, &FirmwareFetcher::finished, &fetcher,
        [&result](bool ok, qint64 size, const QByteArray& sha256, const QString& error) {
            result = {true, ok, size, sha256, error};
        });
    EXPECT_TRUE(fetcher.fetch(url));
    EXPECT_FALSE(fetcher.fetch(url)) << "one download at a time";
    EXPECT_TRUE(waitUntil([&result] { return result.done; }));
    return result;
}

QUrl local(quint16 port) {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/firmware.bin").arg(port));
}

TEST(Loopback, TheSimulatorAnswersAConsoleOverUdp) {
    QUdpSocket console;
    ASSERT_TRUE(console.bind(QHostAddress::LocalHost, 0));

    DeviceSocket device;
    QString error;
    ASSERT_TRUE(device.bind(QHostAddress::LocalHost, 0, &error)) << error.toStdString();

    SimOptions options = SimHarness::knownConsole();
    // With no address set, the simulator learns the console's address from the first command,
    // which is checked after WHO.
    options.consoleAddress = QHostAddress(); // learned from the first command
    options.consolePort = console.localPort();
    // The clock stays at zero, so only the incoming datagrams drive the simulator.
    qint64 now = 0;
    ReactorSimulator simulator(
        options, [&now] { return now; },
        [&device](const QByteArray& data, const QHostAddress& address, quint16 port) {
            device.send(data, address, port);
        });
    QObject::connect(&device, &DeviceSocket::datagramReceived, &simulator,
                     &ReactorSimulator::handleDatagram);

    QList<QByteArray> received;
    QObject::connect(&console, &QUdpSocket::readyRead, &console, [&console, &received] {
        while (console.hasPendingDatagrams())
            received.append(console.receiveDatagram().data());
    });

    console.writeDatagram("WHO", QHostAddress::LocalHost, device.localPort());
    // WHO is answered with the device name, carrying its "$" prefix.
    ASSERT_TRUE(waitUntil([&received] { return received.contains("$Reattore-Sim"); }));
    EXPECT_EQ(simulator.consoleAddress(), QHostAddress(QHostAddress::LocalHost));

    console.writeDatagram("RUN", QHostAddress::LocalHost, device.localPort());
    // After RUN, the latest status line must show run letter R and phase 1.
    ASSERT_TRUE(waitUntil(
        [&received] { return !received.isEmpty() && received.constLast().startsWith("#R 1 "); }));
}

TEST(Loopback, DeviceSocketCutsOversizedDatagrams) {
    DeviceSocket device;
    ASSERT_TRUE(device.bind(QHostAddress::LocalHost, 0, nullptr));
    QList<QByteArray> received;
    QObject::connect(&device, &DeviceSocket::datagramReceived, &device,
                     [&received](const QByteArray& data, const QHostAddress& sender) {
                         received.append(data);
                         EXPECT_EQ(sender, QHostAddress(QHostAddress::LocalHost));
                     });
    QUdpSocket sender;
    // 5000 bytes exceed kReadLimit; the datagram must arrive cut to that length, not dropped.
    sender.writeDatagram(QByteArray(5000, 'x'), QHostAddress::LocalHost, device.localPort());
    ASSERT_TRUE(waitUntil([&received] { return !received.isEmpty(); }));
    EXPECT_EQ(received.constFirst().size(), DeviceSocket::kReadLimit);
}

TEST(Loopback, FirmwareFetcherHashesTheImage) {
    QByteArray image(300000, '\0');
    // i * 7 taken as a byte gives a varied pattern, so the hash check covers more than a run of
    // zeros.
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7);
    TinyHttpServer server(TinyHttpServer::ok(image));

    const Fetched result = fetch(local(server.port()));
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.size, image.size());
    EXPECT_EQ(result.sha256, QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
    EXPECT_TRUE(server.request().startsWith("GET /firmware.bin HTTP/1.1\r\n"));
}

TEST(Loopback, FirmwareFetcherReportsFailures) {
    // An empty 200 body is still a success with size 0; the 404 and the refused connection must
    // fail with a message.
    TinyHttpServer empty(TinyHttpServer::ok({}));
    const Fetched nothing = fetch(local(empty.port()));
    EXPECT_TRUE(nothing.ok) << "an empty image is still an answer";
    EXPECT_EQ(nothing.size, 0);

    TinyHttpServer missing(
        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    const Fetched notFound = fetch(local(missing.port()));
    EXPECT_FALSE(notFound.ok);
    EXPECT_FALSE(notFound.error.isEmpty());

    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    const Fetched refused = fetch(local(closedPort));
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.error.isEmpty());
}

TEST(Loopback, OtaFetchesFromTheConsoleAndReportsOnTheDebugStream) {
    const QByteArray image = "firmware image";
    TinyHttpServer server(TinyHttpServer::ok(image));
    SimOptions options = SimHarness::knownConsole();
    options.consoleAddress = QHostAddress(QHostAddress::LocalHost);
    options.httpPort = server.port();
    SimHarness sim(options);

    sim.command("OTA", QHostAddress(QHostAddress::LocalHost));
    // "firmware image" is 14 bytes, the count expected before the hash in the OTA OK line.
    const QByteArray expected = "OTA OK 14 bytes sha256 " +
                                QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
    ASSERT_TRUE(waitUntil([&sim, &expected] { return sim.debug().contains(expected); }));
    // The debug stream must also show the URL built from the console address and the HTTP port.
    EXPECT_TRUE(sim.debug().contains(
        "OTA GET http://127.0.0.1:" + QByteArray::number(server.port()) + "/firmware.bin"));
    EXPECT_TRUE(sim.logs.constLast().contains(QStringLiteral("SHA-256")));
}

} // namespace
