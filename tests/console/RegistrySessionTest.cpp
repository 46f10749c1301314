// The registry inside the console's session: a device answering before start-up has read
// Devices.json, the device the firmware image goes to, and a host flooding the console with names.
#include "ConsoleFixture.h"
#include "firmware/FirmwareServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace {

using namespace std::chrono_literals;
using TestSupport::UdpPeer;
using TestSupport::waitUntil;

// Counts the names the session passes on to its listeners (the record, the lab network).
class NameCounter final : public IProcessListener {
public:
    void onProcessEvent(const ProcessEvent& event, const ProcessState&) override {
        named += event.as<Events::DeviceNamed>() != nullptr;
    }
    int named = 0;
};

class RegistrySessionTest : public ConsoleFixture {
protected:
    QString registryFile() const {
        return QDir(config.exeDir).filePath(QStringLiteral("Devices.json"));
    }
    void writeRegistry(const QByteArray& json) {
        QFile file(registryFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }
    QJsonObject readRegistry() {
        QFile file(registryFile());
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    }
    // The session alone, up to the moment start-up reads the registry.
    void createAndShow() {
        session = std::make_unique<ConsoleSession>(config, QStringList());
        session->log().setSink(&logSink);
        session->create();
        session->show();
    }
    bool says(UdpPeer& peer, const QByteArray& datagram) {
        return peer.send(datagram, session->link().devicePort());
    }
    // Whether a client connecting from `address` gets an answer from the firmware server, or is
    // closed unanswered.
    bool firmwareAnswers(const QString& address) {
        QTcpSocket client;
        if (!client.bind(QHostAddress(address), 0))
            return false;
        client.connectToHost(QHostAddress::LocalHost, session->firmwareServer().port());
        if (!client.waitForConnected(2000))
            return false;
        client.write("GET /firmware.bin HTTP/1.1\r\nHost: console\r\n\r\n");
        QByteArray answer;
        waitUntil(
            [&] {
                answer += client.readAll();
                return answer.contains("\r\n") || client.state() != QAbstractSocket::ConnectedState;
            },
            3s);
        return answer.startsWith("HTTP/1.1 ");
    }

    TestSupport::RecordingLogSink logSink;
};

// A device that answers the greeting before start-up has read Devices.json used to make the console
// rewrite the file with that device alone. Here it answers at the worst moment on purpose.
TEST_F(RegistrySessionTest, ADeviceAnsweringBeforeStartUpKeepsEveryKnownDevice) {
    const QByteArray three = R"({"R1":"10.0.0.1","R2":"10.0.0.2","R3":"10.0.0.3"})";
    writeRegistry(three);
    createAndShow();
    ASSERT_TRUE(says(device, "$R9"));
    ASSERT_TRUE(waitUntil([&] { return session->state().NomeDevice() == QStringLiteral("R9"); }));
    QFile file(registryFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), three) << "written before it was read";

    session->startUp();
    EXPECT_FALSE(session->discoveryStarted());
    EXPECT_EQ(session->state().DeviceName(), QStringLiteral("R1"));
    const QJsonObject registry = readRegistry();
    EXPECT_EQ(registry.keys(), (QStringList{QStringLiteral("R1"), QStringLiteral("R2"),
                                            QStringLiteral("R3"), QStringLiteral("R9")}));
    EXPECT_EQ(registry.value(QStringLiteral("R9")).toString(), QStringLiteral("127.0.0.1"));
    session->close();
}

// The image goes to the device the console works with: where its status messages come from and
// the registry's address for its name. Not to a host that sends a status and names while the
// device speaks (dropped: it is not the device), nor to every address the registry holds.
TEST_F(RegistrySessionTest, TheFirmwareImageGoesOnlyToTheDeviceTheConsoleWorksWith) {
    writeRegistry(R"({"R1":"127.0.0.1","Vecchio":"127.0.0.3"})");
    createAndShow();
    session->startUp();
    session->StartFirmwareServer();
    UdpPeer stranger(QHostAddress(QStringLiteral("127.0.0.2")));
    UdpPeer reactor(QHostAddress(QStringLiteral("127.0.0.4")));
    ASSERT_TRUE(stranger.isBound() && reactor.isBound());

    ASSERT_TRUE(says(reactor, "#R 1 064.5 110.0 00600 H1 0000"));
    ASSERT_TRUE(
        waitUntil([&] { return session->link().StatusIP() == QStringLiteral("127.0.0.4"); }));
    const quint64 strangers = session->link().health().strangers();
    ASSERT_TRUE(says(stranger, "#S 1 064.5 110.0 00600 H1 0000"));
    ASSERT_TRUE(says(stranger, "$Intruso"));
    ASSERT_TRUE(waitUntil([&] { return session->link().health().strangers() == strangers + 2; }));
    EXPECT_FALSE(session->registry().deviceMap().contains(QStringLiteral("Intruso")));
    EXPECT_EQ(session->link().LastIP(), QStringLiteral("127.0.0.4"));
    EXPECT_EQ(session->link().StatusIP(), QStringLiteral("127.0.0.4"));

    const struct {
        const char* address;
        const char* who;
        bool answered;
    } cases[] = {
        {"127.0.0.1", "the registry's address for the device's name", true},
        {"127.0.0.4", "where the status messages come from", true},
        {"127.0.0.2", "a host that sent a status and a name", false},
        {"127.0.0.3", "another address in the registry", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(firmwareAnswers(QString::fromLatin1(c.address)), c.answered) << c.who;
    session->close();
}

// A host beside the device announcing thousands of long and short names: it is not the device,
// so none reaches the registry, the record or the page; each is counted.
TEST_F(RegistrySessionTest, ANameFloodFromOneHostStaysWithinTheBound) {
    writeRegistry(R"({"R1":"127.0.0.1"})");
    config.registryWriteSpacing = 1000ms;
    createAndShow();
    session->startUp();
    NameCounter counter;
    session->addListener(&counter);
    int& named = counter.named;
    ASSERT_TRUE(says(device, "#R 1 064.5 110.0 00600 H1 0000"));
    ASSERT_TRUE(says(device, "$R1"));
    ASSERT_TRUE(waitUntil([&] { return named == 1; }));

    UdpPeer stranger(QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(stranger.isBound());
    constexpr int kNames = 400;
    for (int i = 0; i < kNames; ++i) {
        const QByteArray number = QByteArray::number(i).rightJustified(5, '0');
        ASSERT_TRUE(says(stranger, "$" + number + QByteArray(8000, 'x')));
        ASSERT_TRUE(says(stranger, "$S" + number));
        if (i % 50 == 49) { // as fast as the console reads, without losing datagrams
            ASSERT_TRUE(waitUntil(
                [&] { return session->link().health().strangers() == quint64(2 * (i + 1)); }));
        }
    }
    // Not the device: none of its names is taken, refused, logged or written.
    ASSERT_TRUE(
        waitUntil([&] { return session->link().health().strangers() == quint64(2 * kNames); }));
    const TdmMain& registry = session->registry();
    EXPECT_EQ(named, 1);
    EXPECT_EQ(session->state().refusedNames(), 0u);
    EXPECT_FALSE(logSink.messages().join(QLatin1Char('\n')).contains(QStringLiteral("xxxxxxxx")));
    EXPECT_EQ(registry.deviceMap().count(), 1);
    EXPECT_EQ(registry.deviceMap().firstName(), QStringLiteral("R1"));
    session->close();
    session->removeListener(&counter);
    const QJsonObject written = readRegistry();
    EXPECT_EQ(written.keys(), QStringList{QStringLiteral("R1")});
}

} // namespace
