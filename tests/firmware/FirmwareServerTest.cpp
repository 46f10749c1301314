// The firmware server answering real HTTP clients over loopback: what each request gets and what
// it writes to the operator log.
#include "FirmwareTestSupport.h"

#include <QDir>
#include <functional>
#include <thread>
#include <vector>

using namespace FirmwareTest;

namespace {

// Serves images from the fixture's temporary folder to httplib clients on loopback and checks
// status, headers, body and the exact sequence of logLine messages gathered in m_lines. These
// three constants are the log lines of an allowed request that ends well: the client's address,
// the request and completion. Most tests clear m_lines before a request and then wait for the last
// expected line, because log lines arrive queued on the test thread. m_pathQueries counts how
// often the server asked the fixture for the image path.
const QString kClientLine = QStringLiteral("IP remoto -> 127.0.0.1");
const QString kRequestLine = QStringLiteral("Richiesta firmware");
const QString kDoneLine = QStringLiteral("Finito!");

class FirmwareServerTest : public ServerFixture {};

TEST_F(FirmwareServerTest, AnyPathAndMethodGetsTheWholeFile) {
    const QByteArray image = patternBytes(300 * 1024 + 17); // several chunks and a partial one
    writeImage(image);
    startServer();

    struct Case {
        std::string method;
        std::string path;
    };
    const std::string longPath = "/" + std::string(8000, 'a'); // half the head's cap
    for (const Case& c :
         {Case{"GET", "/"}, Case{"GET", "/update/image"}, Case{"GET", "/firmware.bin?v=2&x"},
          Case{"GET", longPath}, Case{"POST", "/update"}, Case{"POST", "/a%0Ab"},
          Case{"POST", longPath}}) {
        SCOPED_TRACE(c.method + " " + c.path.substr(0, 40));
        // Lines are cleared for each case so that each request's log is checked on its own.
        m_lines.clear();
        httplib::Client http = client();
        const httplib::Result result =
            c.method == "GET" ? http.Get(c.path) : http.Post(c.path, "x=1", "text/plain");
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->body, toStd(image));
        EXPECT_EQ(result->get_header_value("Content-Length"), std::to_string(image.size()));
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/octet-stream");
        EXPECT_EQ(result->get_header_value("Connection"), "close");
        ASSERT_TRUE(waitForLine(kDoneLine));
        // Exactly these three lines, in this order, whatever the method or path.
        EXPECT_EQ(m_lines, QStringList({kClientLine, kRequestLine, kDoneLine}));
    }
}

TEST_F(FirmwareServerTest, HeadGetsTheHeadersWithoutTheBody) {
    writeImage(patternBytes(200 * 1024));
    startServer();

    const httplib::Result result = client().Head("/update/image");

    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Length"), std::to_string(200 * 1024));
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/octet-stream");
    // HEAD reports the full size in Content-Length while the body stays empty, and the log is the
    // same as for GET.
    EXPECT_TRUE(result->body.empty());
    ASSERT_TRUE(waitForLine(kDoneLine));
    EXPECT_EQ(m_lines, QStringList({kClientLine, kRequestLine, kDoneLine}));
}

TEST_F(FirmwareServerTest, NoImageAnswersNotFound) {
    startServer();
    const QString notFound = QStringLiteral("Errore -> FILE NOT FOUND");

    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    // An empty image is no image: served, the device would flash nothing.
    for (const Case& c :
         {Case{"no file", [] {}}, Case{"empty file", [this] { writeImage({}); }},
          Case{"a folder by that name", [this] {
                   // Cases run in order on the same path, and the empty-file case left a file
                   // there, which must go before a folder can take its name.
                   QFile::remove(m_imagePath);
                   ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("firmware.bin")));
               }}}) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // Each preparation is tried with both GET and HEAD, each expecting 404 with an empty body
        // and the not-found line in place of completion.
        for (const bool head : {false, true}) {
            m_lines.clear();
            const httplib::Result result = head ? client().Head("/") : client().Get("/update");
            ASSERT_TRUE(result) << httplib::to_string(result.error());
            EXPECT_EQ(result->status, 404);
            EXPECT_TRUE(result->body.empty());
            ASSERT_TRUE(waitForLine(notFound));
            EXPECT_EQ(m_lines, QStringList({kClientLine, kRequestLine, notFound}));
        }
    }
}

TEST_F(FirmwareServerTest, ClientsNotAllowedAreClosedWithoutAnAnswer) {
    writeImage(patternBytes(1000));
    startServer();
    const QString refused = QStringLiteral("Richiesta firmware rifiutata: 127.0.0.1");

    const QStringList nobody;
    const QStringList othersOnly{QStringLiteral("192.168.1.20"), QStringLiteral("10.0.0.1")};
    for (const QStringList& allowed : {nobody, othersOnly}) {
        SCOPED_TRACE(allowed.join(QLatin1Char(',')).toStdString());
        // The allowed list changes while the server runs, and a refused client is closed without a
        // response, so the Result is false.
        m_server->setAllowedClients(allowed);
        const httplib::Result result = client().Get("/");
        EXPECT_FALSE(result) << "a refused client got status " << result->status;
    }
    // One line for both: the second came within the refusal window of the first.
    ASSERT_TRUE(waitForLine(refused));
    EXPECT_EQ(m_lines, QStringList({refused}));
    // The fixture's path callback increments m_pathQueries, so zero shows that no refused request
    // reached the image lookup.
    EXPECT_EQ(m_pathQueries, 0); // a refused client learns nothing about the image

    // Allowed again: addresses are compared as addresses, whatever the spacing.
    m_server->setAllowedClients({QStringLiteral("10.0.0.1"), QStringLiteral(" 127.0.0.1 ")});
    const httplib::Result allowed = client().Get("/");
    ASSERT_TRUE(allowed) << httplib::to_string(allowed.error());
    EXPECT_EQ(allowed->status, 200);
}

TEST_F(FirmwareServerTest, WildcardAddressShowsIpv4ClientsAsIpv4) {
    writeImage(patternBytes(10));
    startServer(QHostAddress::Any);

    const httplib::Result result = client().Get("/");

    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200); // allowed as 127.0.0.1, not as ::ffff:127.0.0.1
    ASSERT_TRUE(waitForLine(kDoneLine));
    // With the wildcard listener the first log line still names the client in plain IPv4 form.
    EXPECT_EQ(m_lines.first(), kClientLine);
}

TEST_F(FirmwareServerTest, ReplacedFileIsServedInItsNewForm) {
    startServer();
    const QByteArray first = patternBytes(150 * 1024, 1);
    const QByteArray second = patternBytes(70 * 1024 + 3, 2);

    writeImage(first);
    const httplib::Result before = client().Get("/");
    // writeImage truncates and rewrites the same path, and the next request sees the new bytes and
    // length.
    writeImage(second);
    const httplib::Result after = client().Get("/");

    ASSERT_TRUE(before && after);
    EXPECT_EQ(before->body, toStd(first));
    EXPECT_EQ(after->body, toStd(second));
    EXPECT_EQ(after->get_header_value("Content-Length"), std::to_string(second.size()));
    // One path query per request: the path is asked for anew each time rather than kept from the
    // first request.
    EXPECT_EQ(m_pathQueries, 2);
}

TEST_F(FirmwareServerTest, ParallelDownloadsAreEachExact) {
    const QByteArray image = patternBytes(1024 * 1024);
    writeImage(image);
    startServer();
    constexpr int kClients = 40; // more than 32 at once

    // Each thread writes only its own slot, so the vectors need no lock, and a slot left at status
    // 0 marks a request that failed.
    std::vector<std::string> bodies(kClients);
    std::vector<int> statuses(kClients, 0);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            if (const httplib::Result result = client().Get("/update/image")) {
                statuses[i] = result->status;
                bodies[i] = result->body;
            }
        });
    for (std::thread& thread : clients)
        thread.join();

    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(statuses[i], 200) << "client " << i;
        EXPECT_TRUE(bodies[i] == toStd(image)) << "client " << i;
    }
    // Waits for all 40 completion lines, then checks that each request was logged once.
    EXPECT_TRUE(waitForLine(kDoneLine, kClients));
    EXPECT_EQ(m_lines.count(kRequestLine), kClients);
}

TEST_F(FirmwareServerTest, FailingImagePathAnswersServerError) {
    // A separate server, outside the fixture, whose path callback throws.
    auto throwing = std::make_unique<FirmwareServer>(
        []() -> QString { throw std::runtime_error("cartella non raggiungibile"); });
    // Its log lines are gathered the same way as the fixture's, queued to the test thread through
    // m_receiver.
    QObject::connect(throwing.get(), &FirmwareServer::logLine, &m_receiver,
                     [this](const QString& line) { m_lines << line; });
    // The allowed clients are set by hand, because SetUp only configures m_server.
    throwing->setAllowedClients({QStringLiteral("127.0.0.1")});
    throwing->start(QHostAddress::LocalHost, 0);

    const httplib::Result result = httplib::Client("127.0.0.1", throwing->port()).Get("/");

    ASSERT_TRUE(result) << httplib::to_string(result.error());
    // The exception becomes a 500 answer, and its message is logged after "Errore -> ".
    EXPECT_EQ(result->status, 500);
    EXPECT_TRUE(waitForLine(QStringLiteral("Errore -> cartella non raggiungibile")));
}

} // namespace
