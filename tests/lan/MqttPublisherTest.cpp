// The MQTT publisher against brokers that misbehave: one that accepts and drops the connection
// every half second without acknowledging anything, a library that refuses what it is given, and a
// broker's name whose lookup hangs while the console closes.
#include "lan/MqttPublisher.h"

#include "LanTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <iostream>
#include <map>
#include <mutex>
#include <netdb.h>
#include <set>

namespace {

constexpr const char* kHangingName = "broker-lookup-hangs.invalid";

// The lookup of kHangingName waits until the test lets it go (or 10 s pass), as a resolver that
// gets no answer does; every other name is looked up as usual.
struct HangingLookup {
    std::mutex lock;
    std::condition_variable released;
    bool letGo = false;
    std::atomic<int> entered{0};
    std::atomic<int> returned{0};
};
HangingLookup& hangingLookup() {
    static HangingLookup lookup;
    return lookup;
}

} // namespace

// Takes the place of the C library's getaddrinfo for the whole test program (the library calls it
// by name, and the program's own definition comes first), so the real libmosquitto meets a name
// lookup that hangs.
extern "C" __attribute__((visibility("default"))) int
getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node == nullptr || std::strcmp(node, kHangingName) != 0)
        return real(node, service, hints, result);
    HangingLookup& lookup = hangingLookup();
    ++lookup.entered;
    {
        std::unique_lock guard(lookup.lock);
        lookup.released.wait_for(guard, std::chrono::seconds(10), [&] { return lookup.letGo; });
    }
    ++lookup.returned;
    return EAI_NONAME;
}

namespace {

using namespace std::chrono_literals;
using LanTest::waitUntil;

// A broker that answers every CONNECT with a CONNACK, never acknowledges a PUBLISH and drops each
// connection half a second after it came. It notes every PUBLISH it gets: topic and packet id.
class FlappingBroker final {
public:
    FlappingBroker() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++m_connections;
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { read(*socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QTimer::singleShot(500ms, socket, [socket] { socket->abort(); });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }
    // Distinct packet ids seen over all connections, by topic's last level.
    std::map<std::string, std::set<int>> packetIds() const { return m_ids; }
    int publishes() const { return m_publishes; }

private:
    void read(QTcpSocket& socket) {
        QByteArray& buffer = m_buffers[&socket];
        buffer += socket.readAll();
        for (;;) {
            // Fixed header: type and flags, then the remaining length in 7-bit groups.
            qsizetype at = 1;
            int length = 0;
            int shift = 0;
            for (; at < buffer.size() && at < 5; ++at) {
                length |= (uchar(buffer.at(at)) & 0x7F) << shift;
                shift += 7;
                if (!(uchar(buffer.at(at)) & 0x80))
                    break;
            }
            if (at >= buffer.size() || buffer.size() < at + 1 + length)
                return;
            const QByteArray body = buffer.mid(at + 1, length);
            const int type = uchar(buffer.at(0)) >> 4;
            const int qos = (uchar(buffer.at(0)) >> 1) & 3;
            buffer.remove(0, at + 1 + length);
            if (type == 1) {                                         // CONNECT: accepted
                socket.write(QByteArray("\x20\x03\x00\x00\x00", 5)); // MQTT 5: no properties
            } else if (type == 3 && body.size() >= 2) { // PUBLISH: noted, never acknowledged
                const int topicLength = (uchar(body.at(0)) << 8) | uchar(body.at(1));
                const QByteArray topic = body.mid(2, topicLength);
                const int id = qos > 0 ? (uchar(body.at(2 + topicLength)) << 8) |
                                             uchar(body.at(3 + topicLength))
                                       : 0;
                ++m_publishes;
                m_ids[topic.mid(topic.lastIndexOf('/') + 1).toStdString()].insert(id);
            } else if (type == 12) { // PINGREQ
                socket.write(QByteArray("\xD0\x00", 2));
            }
        }
    }

    QTcpServer m_server;
    std::map<QTcpSocket*, QByteArray> m_buffers;
    std::map<std::string, std::set<int>> m_ids;
    int m_connections = 0;
    int m_publishes = 0;
};

LabEvent phaseEvent(int i) {
    return LabEvent{QStringLiteral("phase_changed"), i, QJsonObject{{QStringLiteral("to"), i}}};
}

// The broker accepts, acknowledges nothing and drops the connection every half second: what the
// library holds stays within the bound across the reconnections, "online" and "state" are handed
// to it once, and what could not wait is counted where an operator sees it.
TEST(MqttPublisherTest, AFlappingBrokerCannotGrowWhatTheLibraryHolds) {
    FlappingBroker broker;
    MqttPublisher::Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.port();
    settings.topicPrefix = QStringLiteral("lab/flap");
    settings.reconnectMin = 50ms;
    settings.reconnectMax = 100ms;
    settings.stateSpacing = 10ms;
    QStringList lines;
    MqttPublisher publisher(settings, [&](const QString& line) { lines << line; });
    publisher.start();
    ASSERT_TRUE(waitUntil([&] { return publisher.state() == MqttPublisher::State::Connected; }));

    constexpr int kEvents = 1500;
    int sent = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (sent < kEvents) // about one every 2 ms: spread over several connections
                publisher.publishEvent(phaseEvent(sent++));
            auto snapshot = std::make_shared<LabSnapshot>();
            snapshot->temperature = sent;
            publisher.publishState(snapshot);
            return broker.connections() >= 8 && sent == kEvents;
        },
        20s));

    EXPECT_LE(publisher.heldMessages(), settings.maxUnacknowledged);
    const auto ids = broker.packetIds();
    std::size_t distinct = 0;
    for (const auto& [leaf, set] : ids)
        distinct += set.size();
    EXPECT_LE(distinct, std::size_t(settings.maxUnacknowledged)) << broker.publishes();
    EXPECT_EQ(ids.count("online") ? ids.at("online").size() : 0u, 1u);
    EXPECT_EQ(ids.count("state") ? ids.at("state").size() : 0u, 1u);
    EXPECT_GT(broker.publishes(), int(distinct)) << "the library resent what it held";
    // What waits is bounded too: all but the queue and what the library holds was dropped.
    EXPECT_GE(publisher.droppedEvents(),
              std::uint64_t(kEvents) - settings.maxQueuedEvents - settings.maxUnacknowledged);
    EXPECT_EQ(publisher.droppedMessages(), publisher.droppedEvents());
    EXPECT_TRUE(publisher.describe().contains(
        QStringLiteral("(%1 messaggi persi)").arg(publisher.droppedMessages())))
        << publisher.describe().toStdString();
    publisher.stop();
}

// A topic the library refuses (a control character in it) used to leave the console saying
// "MQTT connesso" while nothing was published and nothing logged. Now each cause is said once to
// the operator and to a maintainer, and every lost message is counted.
TEST(MqttPublisherTest, APublishTheLibraryRefusesIsSaidOncePerCause) {
    LanTest::Broker broker;
    ASSERT_TRUE(broker.start());
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext& context, const QString& message) {
            if (QLatin1String(context.category) == QLatin1String("calidra.lan"))
                warnings << message;
        });
    MqttPublisher::Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.port();
    settings.topicPrefix =
        QStringLiteral("lab/r\x01"); // as a name with a control character made it
    QStringList lines;
    {
        MqttPublisher publisher(settings, [&](const QString& line) { lines << line; });
        publisher.start();
        ASSERT_TRUE(
            waitUntil([&] { return publisher.state() == MqttPublisher::State::Connected; }));
        for (int i = 0; i < 5; ++i)
            publisher.publishEvent(phaseEvent(i));
        EXPECT_EQ(publisher.droppedMessages(), 1u + 5u); // "online" and the events
        EXPECT_EQ(publisher.heldMessages(), 0);
        EXPECT_TRUE(publisher.describe().contains(QStringLiteral("(6 messaggi persi)")));
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(lines.filter(QStringLiteral("MQTT: messaggi rifiutati dalla libreria")).size(), 1)
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(warnings.filter(QStringLiteral("refused")).size(), 1);
}

// The lab board's subscriptions on the publisher's own connection: what matches comes to the
// publisher's thread, retained or live; a message over the bound is dropped before it is copied,
// and counted.
TEST(MqttPublisherTest, SubscriptionsBringTheirMessagesBoundedInSize) {
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("mosquitto_pub")).isEmpty())
        << "mosquitto-clients is installed by scripts/setup";
    LanTest::Broker broker;
    ASSERT_TRUE(broker.start());
    const auto publish = [&](const char* topic, const QByteArray& payload, bool retain) {
        QStringList arguments{QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("-p"), QString::number(broker.port()),
                              QStringLiteral("-q"), QStringLiteral("1"),
                              QStringLiteral("-t"), QLatin1String(topic),
                              QStringLiteral("-m"), QString::fromLatin1(payload)};
        if (retain)
            arguments << QStringLiteral("-r");
        SpawnedProgram client; // not QProcess: this test also runs under ThreadSanitizer
        return client.start(QStringLiteral("mosquitto_pub"), arguments) &&
               client.waitForExit(std::chrono::seconds(10)) == 0;
    };
    ASSERT_TRUE(publish("lab/r1/state", "{\"n\":1}", true));
    ASSERT_TRUE(publish("lab/r1/event", "{}", true)); // not subscribed

    MqttPublisher::Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.port();
    settings.topicPrefix = QStringLiteral("lab/me");
    settings.subscriptions = {QStringLiteral("lab/+/state")};
    settings.maxIncomingBytes = 1024;
    MqttPublisher publisher(settings, [](const QString&) {});
    std::vector<std::pair<QString, QByteArray>> arrived;
    QObject::connect(&publisher, &MqttPublisher::messageArrived,
                     [&](const QString& topic, const QByteArray& payload) {
                         arrived.emplace_back(topic, payload);
                     });
    const auto heard = [&](const char* topic, const QByteArray& payload) {
        return std::find(arrived.begin(), arrived.end(),
                         std::pair{QString::fromLatin1(topic), payload}) != arrived.end();
    };
    publisher.start();
    ASSERT_TRUE(waitUntil([&] { return heard("lab/r1/state", "{\"n\":1}"); }));

    // Live, in order: one too large, then one at the bound.
    ASSERT_TRUE(publish("lab/r2/state", QByteArray(1025, 'x'), false));
    ASSERT_TRUE(publish("lab/r2/state", QByteArray(1024, 'y'), false));
    ASSERT_TRUE(waitUntil([&] { return heard("lab/r2/state", QByteArray(1024, 'y')); }));
    EXPECT_FALSE(heard("lab/r2/state", QByteArray(1025, 'x')));
    EXPECT_EQ(publisher.droppedIncoming(), 1u);
    for (const auto& [topic, payload] : arrived)
        EXPECT_TRUE(topic.endsWith(QStringLiteral("/state"))) << topic.toStdString();
}

// The highest resident memory of this process so far, in bytes (VmHWM).
qint64 PeakResidentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// A 100 MB message for the board, retained (so every connection brings it again) and live: the
// console's CONNECT says the largest packet it takes, so the broker never sends it one and the
// library never reads it; the console's memory stays where it was and the board goes on.
TEST(MqttPublisherTest, TheBrokerNeverSendsAMessagePastTheAnnouncedSize) {
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("mosquitto_pub")).isEmpty());
    LanTest::Broker broker;
    ASSERT_TRUE(broker.start());
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.json"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 20, 'x');
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(file.write(block), block.size());
    }
    const auto publish = [&](const char* topic, const QStringList& what, bool retain) {
        QStringList arguments{QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("-p"), QString::number(broker.port()),
                              QStringLiteral("-q"), QStringLiteral("1"),
                              QStringLiteral("-t"), QLatin1String(topic)};
        arguments << what;
        if (retain)
            arguments << QStringLiteral("-r");
        SpawnedProgram client;
        return client.start(QStringLiteral("mosquitto_pub"), arguments) &&
               client.waitForExit(std::chrono::seconds(60)) == 0;
    };
    ASSERT_TRUE(publish("lab/huge/state", {QStringLiteral("-f"), big}, true));

    MqttPublisher::Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.port();
    settings.topicPrefix = QStringLiteral("lab/me");
    settings.subscriptions = {QStringLiteral("lab/+/state")};
    settings.reconnectMin = settings.reconnectMax = 50ms;
    MqttPublisher publisher(settings, [](const QString&) {});
    std::vector<std::pair<QString, qsizetype>> arrived;
    QObject::connect(&publisher, &MqttPublisher::messageArrived,
                     [&](const QString& topic, const QByteArray& payload) {
                         arrived.emplace_back(topic, payload.size());
                     });
    const auto heard = [&](const char* topic) {
        return std::any_of(arrived.begin(), arrived.end(),
                           [&](const auto& a) { return a.first == QLatin1String(topic); });
    };
    const qint64 before = PeakResidentBytes();
    publisher.start();
    ASSERT_TRUE(waitUntil([&] { return publisher.state() == MqttPublisher::State::Connected; }));
    ASSERT_TRUE(publish("lab/huge/state", {QStringLiteral("-f"), big}, false));
    ASSERT_TRUE(publish("lab/small/state", {QStringLiteral("-m"), QStringLiteral("{}")}, false));
    ASSERT_TRUE(waitUntil([&] { return heard("lab/small/state"); }));
    const qint64 after = PeakResidentBytes();
    std::cout << "[ figure ] peak resident memory with a 100 MB message retained and live: "
              << before / (1 << 20) << " MB before, " << after / (1 << 20) << " MB after\n";
    EXPECT_FALSE(heard("lab/huge/state"));
    EXPECT_LT(after - before, 40 << 20);
    EXPECT_EQ(publisher.state(), MqttPublisher::State::Connected);
    publisher.stop();
}

// Closing the console while the broker's name lookup hangs: the publisher neither waits for the
// lookup nor leaves the lookup anything of its own to touch when it finally returns.
TEST(MqttPublisherTest, StoppingIsBoundedWhileTheBrokersNameLookupHangs) {
    HangingLookup& lookup = hangingLookup();
    MqttPublisher::Settings settings;
    settings.host = QString::fromLatin1(kHangingName);
    settings.topicPrefix = QStringLiteral("lab/hang");
    QStringList lines;
    auto publisher =
        std::make_unique<MqttPublisher>(settings, [&](const QString& line) { lines << line; });
    publisher->start();
    ASSERT_TRUE(waitUntil([&] { return lookup.entered.load() == 1; }));

    QElapsedTimer clock;
    clock.start();
    publisher->stop();
    publisher.reset();
    EXPECT_LT(clock.elapsed(), 200);

    {
        const std::lock_guard guard(lookup.lock);
        lookup.letGo = true;
    }
    lookup.released.notify_all();
    ASSERT_TRUE(waitUntil([&] { return lookup.returned.load() == 1; }));
    TestSupport::spinFor(300ms); // the lookup's answer lands on nothing that is gone
    EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
}

} // namespace
