/*
 * Gives the lab network tests their shared pieces: helpers pick a free loopback port and build
 * device status datagrams, Broker runs a mosquitto process on a configuration it writes itself,
 * Subscriber records what arrives on a topic filter from libmosquitto's own thread, and
 * SessionFixture builds a windowless ConsoleSession in a temporary tree. Tests start the Broker
 * before making a Subscriber on its port, since the subscriber connects as it is constructed. In
 * the fixture, the constructor fills config, a test may adjust it, and only then does startSession
 * build the session; send, fallbackLog and http use that session or its config.
 */
#pragma once

// What the lab network tests share: a real MQTT broker (Debian's mosquitto) on a free loopback
// port, a subscriber on the same client library, a console session with the lab network on
// loopback and a stand-in device, and small HTTP helpers.

#include "app/ConsoleSession.h"
#include "lan/LabNetwork.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <mosquitto.h>
#include <mutex>
#include <string>
#include <vector>

namespace LanTest {

using TestSupport::waitUntil;

// Binding port 0 lets the system pick an unused port. The probe closes when it goes out of scope,
// so the number is free but not held when the caller binds it. If listen fails, serverPort gives
// 0.
inline quint16 freeTcpPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline std::string toStd(const QString& text) {
    return text.toStdString();
}

// A status message of the device: running in `phase`, `temperature` and 110.0 set, alarm bits.
inline QByteArray statusMessage(double temperature, int alarm = 0, int phase = 1,
                                int timeLeft = 600) {
    // %1 to %4 take phase, temperature, timeLeft and alarm in that order, each padded to a fixed
    // width. Temperature 25 gives "025.0", timeLeft 600 gives "00600", and alarm 10 gives "000a"
    // in lowercase hex; phase is printed as it is.
    return QStringLiteral("#R %1 %2 110.0 %3 H1 %4")
        .arg(phase)
        .arg(temperature, 5, 'f', 1, QLatin1Char('0'))
        .arg(timeLeft, 5, 10, QLatin1Char('0'))
        .arg(alarm, 4, 16, QLatin1Char('0'))
        .toLatin1();
}

// Debian's broker on 127.0.0.1 and a free port, anonymous, with a configuration of its own.
class Broker final {
public:
    Broker()
        : m_port(freeTcpPort()) {
        QFile conf(m_dir.filePath(QStringLiteral("mosquitto.conf")));
        conf.open(QIODevice::WriteOnly);
        conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\n"
                                  "persistence false\nlog_dest none\n")
                       .arg(m_port)
                       .toLatin1());
    }
    ~Broker() { stop(); }
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    // Only the three listed folders are searched, not PATH; the result is an empty string when
    // none of them holds mosquitto.
    static QString program() {
        return QStandardPaths::findExecutable(QStringLiteral("mosquitto"),
                                              {QStringLiteral("/usr/sbin"),
                                               QStringLiteral("/usr/local/sbin"),
                                               QStringLiteral("/usr/bin")});
    }

    // Returns false if the process cannot be spawned. Otherwise it polls until a TCP connection to
    // the port succeeds, each attempt waiting up to 100 ms within waitUntil's deadline, so true
    // means the broker already accepts connections.
    bool start() {
        if (!m_process.start(program(), {QStringLiteral("-c"),
                                         m_dir.filePath(QStringLiteral("mosquitto.conf"))}))
            return false;
        return waitUntil([this] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            return probe.waitForConnected(100);
        });
    }
    // Allows the process up to five seconds to end. The destructor calls this too, so a test need
    // not stop the broker itself.
    void stop() { m_process.terminate(std::chrono::seconds(5)); }
    quint16 port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    quint16 m_port;
    SpawnedProgram m_process;
};

// A subscriber to "<prefix>/#" on the broker, on the library's own thread; remembers every
// message, the retained flag with it.
class Subscriber final {
public:
    struct Message {
        std::string topic;
        std::string payload;
        bool retained;
    };

    // The client has no client id, a clean session, and this as the pointer handed to every
    // callback. Callbacks run on the thread that mosquitto_loop_start creates, so each one that
    // touches members takes m_lock.
    Subscriber(quint16 port, std::string filter)
        : m_filter(std::move(filter)) {
        mosquitto_lib_init();
        m_client = mosquitto_new(nullptr, true, this);
        // Reconnects after a fixed one-second delay, without exponential growth.
        mosquitto_reconnect_delay_set(m_client, 1, 1, false);
        // Subscribing from the connect callback means each successful connection or reconnection
        // (code 0) subscribes again, at QoS 1.
        mosquitto_connect_callback_set(m_client, [](mosquitto* client, void* self, int code) {
            if (code == 0)
                mosquitto_subscribe(client, nullptr,
                                    static_cast<Subscriber*>(self)->m_filter.c_str(), 1);
        });
        // Each SUBACK adds one; waitSubscribed returns once the first has come.
        mosquitto_subscribe_callback_set(m_client,
                                         [](mosquitto*, void* self, int, int, const int*) {
                                             auto* subscriber = static_cast<Subscriber*>(self);
                                             const std::lock_guard lock(subscriber->m_lock);
                                             ++subscriber->m_subscriptions;
                                         });
        mosquitto_message_callback_set(
            m_client, [](mosquitto*, void* self, const mosquitto_message* message) {
                auto* subscriber = static_cast<Subscriber*>(self);
                const std::lock_guard lock(subscriber->m_lock);
                // The payload is copied by its length because it need not end in a NUL. The retain
                // flag tells a retained message from a live one.
                subscriber->m_messages.push_back(
                    {message->topic,
                     std::string(static_cast<const char*>(message->payload),
                                 std::size_t(message->payloadlen)),
                     message->retain});
            });
        // Connects in the background with a 5-second keepalive, so the constructor returns before
        // the connection exists.
        mosquitto_connect_async(m_client, "127.0.0.1", port, 5);
        mosquitto_loop_start(m_client);
    }
    // Disconnects, then stops the network thread with force set, and only then destroys the client
    // that the callbacks use.
    ~Subscriber() {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, true);
        mosquitto_destroy(m_client);
    }
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    bool waitSubscribed() {
        return waitUntil([this] {
            const std::lock_guard lock(m_lock);
            return m_subscriptions > 0;
        });
    }
    // Returns a copy made under the lock, so callers can iterate without holding it while new
    // messages arrive.
    std::vector<Message> messages() const {
        const std::lock_guard lock(m_lock);
        return m_messages;
    }
    // Waits for a message on `topic` whose payload contains `fragment`; copies it to `found`.
    bool waitFor(const std::string& topic, const std::string& fragment, Message* found = nullptr,
                 std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        // Each poll scans a fresh copy and takes the earliest matching message. The match is by
        // substring, so a fragment of "true" matches any payload that contains those letters.
        return waitUntil(
            [&] {
                for (const Message& message : messages())
                    if (message.topic == topic &&
                        message.payload.find(fragment) != std::string::npos) {
                        if (found)
                            *found = message;
                        return true;
                    }
                return false;
            },
            deadline);
    }
    // Drops what has arrived so far, so a later waitFor sees only messages received after this
    // call.
    void clear() {
        const std::lock_guard lock(m_lock);
        m_messages.clear();
    }

private:
    std::string m_filter;
    mosquitto* m_client;
    // It is mutable so that the const messages method can lock it.
    mutable std::mutex m_lock;
    std::vector<Message> m_messages;
    // Counts SUBACKs; it is guarded by m_lock.
    int m_subscriptions = 0;
};

// A console session on ephemeral ports and temporary folders with the lab network on loopback,
// without a window; `device` plays the reactor.
class SessionFixture : public ::testing::Test {
protected:
    SessionFixture() {
        for (const char* sub : {"exe", "docs", "cwd", "cfg", "data"})
            QDir(m_dir.path()).mkpath(QLatin1String(sub));
        config.devicePort = 0;
        config.debugPort = 0;
        config.companionInPort = 0;
        config.companionOutPort = 9;
        config.httpPort = 0;
        config.httpAddress = QHostAddress(QHostAddress::LocalHost);
        config.broadcastAddress = QHostAddress(QHostAddress::LocalHost);
        config.broadcastPort = 9;
        // Commands the session sends to the device go to the UdpPeer's own port, where the test
        // can read them.
        config.deviceCommandPort = device.port();
        config.exeDir = m_dir.filePath(QStringLiteral("exe"));
        config.documentsDir = m_dir.filePath(QStringLiteral("docs"));
        config.currentDir = m_dir.filePath(QStringLiteral("cwd"));
        config.configDir = m_dir.filePath(QStringLiteral("cfg"));
        config.userDataDir = m_dir.filePath(QStringLiteral("data"));
        config.startupDelay = std::chrono::milliseconds(10);
        config.watchdogInterval = std::chrono::hours(1);
        config.webAddress = QHostAddress(QHostAddress::LocalHost);
        // The registry goes into the exe folder and maps the single name R1 to 127.0.0.1.
        QFile registry(QDir(config.exeDir).filePath(QStringLiteral("Devices.json")));
        registry.open(QIODevice::WriteOnly);
        registry.write(R"({"R1":"127.0.0.1"})");
    }

    void startSession() {
        // The sink is attached right after construction and before create, so log lines from
        // creation and startup are recorded too.
        session = std::make_unique<ConsoleSession>(config, QStringList());
        session->log().setSink(&logSink);
        session->create();
        session->show();
        session->startUp();
        // An ASSERT in a void helper returns only from the helper. The calling test goes on unless
        // it checks for a fatal failure.
        ASSERT_NE(session->labNetwork(), nullptr);
    }
    // Closes the session before destroying it. Tests that never call startSession leave session
    // null, and that case is skipped.
    void TearDown() override {
        if (session)
            session->close();
        session.reset();
    }

    bool send(const QByteArray& datagram) {
        // The session's device port is read from its link when this is called, since with port 0
        // the real number exists only after startUp.
        return device.send(datagram, session->link().devicePort());
    }
    QString fallbackLog() const {
        // The file name comes from the session's traffic log and is resolved in the fixture's cwd
        // folder.
        return QDir(config.currentDir).filePath(session->trafficLog().UDPLogFileName());
    }
    httplib::Client http() const {
        // Connects to config.webPort on loopback, with five-second connect and read timeouts.
        httplib::Client client("127.0.0.1", config.webPort);
        client.set_read_timeout(5, 0);
        client.set_connection_timeout(5, 0);
        return client;
    }
    bool logged(const QString& fragment) const {
        // Substring match over every line the sink has recorded.
        for (const QString& line : logSink.lines())
            if (line.contains(fragment))
                return true;
        return false;
    }

    QTemporaryDir m_dir;
    TestSupport::UdpPeer device;
    ConsoleConfig config;
    std::unique_ptr<ConsoleSession> session;
    TestSupport::RecordingLogSink logSink;
};

} // namespace LanTest
