#include "core/DeviceLink.h"

#include "core/ConsoleConfig.h"
#include "core/ControlCharacters.h"
#include "core/Failure.h"
#include "core/TDelayedAction.h"
#include "core/TrafficLog.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <thread>

using namespace std::chrono_literals;
using TestSupport::RecordingTrafficMemo;
using TestSupport::spinFor;
using TestSupport::UdpPeer;
using TestSupport::waitUntil;

namespace {

const QHostAddress kLoopback(QHostAddress::LocalHost);
const QHostAddress kOtherLoopback(QStringLiteral("127.0.0.2"));
const QByteArray kSettle = QByteArrayLiteral("$settle"); // decoded: marks the end of a batch

// A link on ephemeral ports whose device and companion program are test sockets on loopback.
class DeviceLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_device.isBound());
        ASSERT_TRUE(m_companion.isBound());
        m_config.devicePort = 0;
        m_config.companionInPort = 0;
        m_config.deviceCommandPort = m_device.port();
        m_config.companionOutPort = m_companion.port();
        m_config.whoDelay = 10min; // the first-message "WHO" stays out of the way unless wanted
        m_config.exeDir = m_config.documentsDir = m_config.currentDir = m_config.configDir =
            m_dir.path();
    }

    // Creates and opens the link with the configuration as the test has left it.
    void openLink() {
        m_traffic = std::make_unique<TrafficLog>(
            m_config, [] { return QString(); }, &m_memo);
        DeviceLink::Hooks hooks;
        hooks.deviceHeard = [this] { m_heardWithLastIP << m_link->LastIP(); };
        hooks.decode = [this](const QString& text) {
            m_decoded << text;
            m_memoAtDecode << (m_memo.lines().isEmpty() ? QString() : m_memo.lines().last());
            if (m_onDecode)
                m_onDecode(text);
        };
        hooks.companionLine = [this](const QString& text) { m_companionLines << text; };
        hooks.isRegistered = [this](const QString& ip) { return m_registered.contains(ip); };
        hooks.log = [this](const QString& line) {
            if (m_log)
                m_log(line);
        };
        m_link = std::make_unique<DeviceLink>(m_config, *m_traffic, std::move(hooks));
        m_link->open();
    }

    // The device speaks; returns once the link has handled everything up to a closing marker.
    void deviceSays(const QList<QByteArray>& datagrams, UdpPeer* from = nullptr) {
        UdpPeer& peer = from ? *from : m_device;
        for (const QByteArray& datagram : datagrams)
            ASSERT_TRUE(peer.send(datagram, m_link->devicePort()));
        ASSERT_TRUE(peer.send(kSettle, m_link->devicePort()));
        const qsizetype settled = m_decoded.count(QString::fromLatin1(kSettle)) + 1;
        ASSERT_TRUE(
            waitUntil([&] { return m_decoded.count(QString::fromLatin1(kSettle)) == settled; }));
    }

    QTemporaryDir m_dir;
    ConsoleConfig m_config;
    RecordingTrafficMemo m_memo;
    UdpPeer m_device;
    UdpPeer m_companion;
    std::unique_ptr<TrafficLog> m_traffic;
    std::unique_ptr<DeviceLink> m_link;

    QStringList m_heardWithLastIP; // LastIP as the deviceHeard hook saw it
    QStringList m_decoded;
    QStringList m_memoAtDecode; // the traffic memo's last line when the decoder was called
    QStringList m_companionLines;
    std::function<void(const QString&)> m_onDecode;
    QStringList m_registered; // addresses the registry knows
    std::function<void(const QString&)> m_log;
};

// ---- Receiving on the device port ---------------------------------------------------------------

struct ReceiveCase {
    const char* name;
    QByteArray datagram;
    bool passedOn;   // copied to the companion and logged
    QByteArray copy; // what the companion receives
    QString text;    // the text logged and decoded
    bool decoded;
};

const QString kReplacement(QChar(0xFFFD));

const ReceiveCase kReceiveCases[] = {
    {"SingleSpace", " ", false, "", QString(), false},
    {"TwoSpaces", "  ", true, "  ", QStringLiteral("  "), false},
    {"SpaceAndLineEnd", " \n", true, " \n", QStringLiteral(" \n"), false},
    {"Empty", "", true, "", QString(), false},
    {"Status", "#0250", true, "#0250", QStringLiteral("#0250"), true},
    {"At", "@1", true, "@1", QStringLiteral("@1"), true},
    {"Dot", ".V1.2", true, ".V1.2", QStringLiteral(".V1.2"), true},
    {"Dollar", "$Reattore", true, "$Reattore", QStringLiteral("$Reattore"), true},
    {"UpperP", "P1", true, "P1", QStringLiteral("P1"), true},
    {"LowerP", "p1", true, "p1", QStringLiteral("p1"), false},
    {"Who", "WHO", true, "WHO", QStringLiteral("WHO"), false},
    {"SpaceThenStatus", " #0250", true, " #0250", QStringLiteral(" #0250"), false},
    {"HighBytes", "#T\xB0\xFF", true, "#T??", QStringLiteral("#T") + kReplacement + kReplacement,
     true},
};

void PrintTo(const ReceiveCase& c, std::ostream* out) {
    *out << c.name;
}

class ReceiveTable : public DeviceLinkTest, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(ReceiveTable, HandlesOneDatagram) {
    const ReceiveCase& c = GetParam();
    openLink();
    deviceSays({c.datagram});

    const QString settle = QString::fromLatin1(kSettle);
    EXPECT_EQ(m_heardWithLastIP, QStringList({QString(), QStringLiteral("127.0.0.1")}))
        << "every datagram is a sign of life, heard before LastIP changes";
    EXPECT_EQ(m_link->LastIP(), QStringLiteral("127.0.0.1"));

    ASSERT_TRUE(m_companion.waitForCount(c.passedOn ? 2 : 1));
    QList<QByteArray> copies{kSettle};
    QStringList logged{QStringLiteral("Rcvd=") + settle};
    QStringList decoded{settle};
    if (c.passedOn) {
        copies.prepend(c.copy);
        logged.prepend(QStringLiteral("Rcvd=") + EscapeControlCharacters(c.text)); // one line
    }
    if (c.decoded)
        decoded.prepend(c.text);
    EXPECT_EQ(m_companion.received(), copies);
    EXPECT_EQ(m_memo.lines(), logged);
    EXPECT_EQ(m_decoded, decoded);
    EXPECT_EQ(m_memoAtDecode.last(), QStringLiteral("Rcvd=") + settle) << "logged, then decoded";
}

INSTANTIATE_TEST_SUITE_P(DeviceLink, ReceiveTable, ::testing::ValuesIn(kReceiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceLinkTest, OneWhoFollowsTheFirstDatagramOnly) {
    m_config.whoDelay = 50ms;
    openLink();
    EXPECT_FALSE(m_link->PrimoMessaggio());
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    deviceSays({"#1", "#2", " "});
    EXPECT_TRUE(m_link->PrimoMessaggio());

    ASSERT_TRUE(m_device.waitForCount(1));
    EXPECT_GE(sinceFirst.elapsed(), 50);
    deviceSays({"#3"});
    spinFor(3 * m_config.whoDelay);
    EXPECT_EQ(m_device.texts(), QStringList{QStringLiteral("WHO")});
    EXPECT_EQ(m_memo.linesStartingWith(QStringLiteral("Sent=")),
              QStringList{QStringLiteral("Sent=WHO")});
}

// The device speaks from one address: another one's datagrams are dropped before anything is
// done with them (no sign of life, no copy, no traffic line, no decoding, no new LastIP), counted
// and said once a minute per address; it takes the device's place only once the device has been
// silent for the hold time.
TEST_F(DeviceLinkTest, AnotherAddressIsTheDeviceOnlyAfterTheDevicesSilence) {
    QDateTime now(QDate(2024, 4, 4), QTime(14, 0, 0));
    m_config.now = [&now] { return now; };
    UdpPeer other(kOtherLoopback, m_device.port()); // commands reach it on the device's port
    ASSERT_TRUE(other.isBound());
    openLink();
    deviceSays({"#1"});
    const qsizetype heard = m_heardWithLastIP.size();

    const struct {
        const char* what;
        int secondsLater;
        bool taken;
    } steps[] = {
        {"while the device speaks", 0, false},
        {"the device silent for less than the hold", 14, false},
        {"the device silent for the hold", 15, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        now = now.addSecs(step.secondsLater);
        const qsizetype settles = m_decoded.count(QString::fromLatin1(kSettle));
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(other.send("PREP=intruso", m_link->devicePort()));
        ASSERT_TRUE(other.send(kSettle, m_link->devicePort()));
        if (step.taken) {
            ASSERT_TRUE(waitUntil(
                [&] { return m_decoded.count(QString::fromLatin1(kSettle)) == settles + 1; }));
        } else {
            deviceSays({}); // the device's own marker: everything before it was handled
            EXPECT_EQ(m_link->LastIP(), QStringLiteral("127.0.0.1"));
            EXPECT_FALSE(m_decoded.contains(QStringLiteral("PREP=intruso")));
            EXPECT_EQ(m_memo.lines().filter(QStringLiteral("intruso")), QStringList());
            EXPECT_EQ(m_heardWithLastIP.size(), heard + 1) << "only the device's marker";
            m_heardWithLastIP.removeLast();
        }
    }
    EXPECT_EQ(m_link->LastIP(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(m_decoded.count(QStringLiteral("PREP=intruso")), 50);
    EXPECT_EQ(m_link->health().strangers(), 102u);
    EXPECT_EQ(m_link->deviceAddress().moves(), 1u);

    // Now the first address is the stranger, and commands go to the new one.
    deviceSays({"#2"}, &other);
    ASSERT_TRUE(m_device.send("#old", m_link->devicePort()));
    deviceSays({}, &other);
    EXPECT_FALSE(m_decoded.contains(QStringLiteral("#old")));
    m_link->SetMSGUscita(QStringLiteral("RUN"));
    ASSERT_TRUE(other.waitForCount(1));
    EXPECT_EQ(other.texts(), QStringList{QStringLiteral("RUN")});
}

TEST_F(DeviceLinkTest, AFailedStepEndsOnlyThatDatagram) {
    // Port 0 cannot be sent to, so the immediate first-message "WHO" fails inside the handler.
    m_config.whoDelay = 0ms;
    m_config.deviceCommandPort = 0;
    openLink();
    ASSERT_TRUE(m_device.send("#1", m_link->devicePort()));
    deviceSays({"#2"});

    EXPECT_EQ(m_heardWithLastIP.size(), 3);
    EXPECT_EQ(m_link->LastIP(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(m_decoded, QStringList({QStringLiteral("#2"), QString::fromLatin1(kSettle)}));
    EXPECT_EQ(m_memo.lines(),
              QStringList({QStringLiteral("Rcvd=#2"),
                           QStringLiteral("Rcvd=") + QString::fromLatin1(kSettle)}));
}

TEST_F(DeviceLinkTest, ACompanionThatIsNotListeningDoesNotStopTheDevice) {
    // Nothing listens on the companion port in most installations.
    quint16 closedPort = 0;
    {
        UdpPeer gone;
        closedPort = gone.port();
    }
    m_config.companionOutPort = closedPort;
    openLink();
    deviceSays({"#1", "#2"});
    deviceSays({"#3"});
    EXPECT_EQ(m_decoded,
              QStringList({QStringLiteral("#1"), QStringLiteral("#2"), QString::fromLatin1(kSettle),
                           QStringLiteral("#3"), QString::fromLatin1(kSettle)}));
}

// A console that cannot keep up (here: its first status takes long to handle while a flood
// arrives): what the port's reader dropped is counted for the link's health, said in the traffic
// log and once to the operator, and the newest status is still the last one decoded.
TEST_F(DeviceLinkTest, DatagramsDroppedForASlowConsoleAreCountedAndSaidOnce) {
    QStringList logged;
    m_log = [&](const QString& line) { logged << line; };
    openLink();
    constexpr int kFlood = int(DatagramReader::kCapacity) + 2000;
    m_onDecode = [&](const QString& text) {
        if (text != QStringLiteral("#slow"))
            return;
        for (int i = 0; i < kFlood; ++i)
            m_device.send(QByteArray("#") + QByteArray::number(i), m_link->devicePort());
        // Busy, not turning the event loop, until the reader has read the flood.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (m_link->devicePortDropped() < quint64(kFlood) - DatagramReader::kCapacity - 1 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    };
    ASSERT_TRUE(m_device.send("#slow", m_link->devicePort()));
    const QString last = QStringLiteral("#%1").arg(kFlood - 1);
    ASSERT_TRUE(waitUntil([&] { return !m_decoded.isEmpty() && m_decoded.last() == last; }, 20s))
        << m_decoded.size();
    const quint64 dropped = quint64(kFlood) - DatagramReader::kCapacity - 1;
    EXPECT_EQ(m_link->health().dropped(), dropped);
    EXPECT_TRUE(m_link->health().describe().contains(QStringLiteral("%1 scartati").arg(dropped)))
        << m_link->health().describe().toStdString();
    ASSERT_EQ(logged.size(), 1) << logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(logged.first().startsWith(QStringLiteral("La console non tiene il passo")));
    m_traffic->flush();
    const QStringList said = m_memo.linesStartingWith(QStringLiteral("Scartati="));
    ASSERT_FALSE(said.isEmpty());
    EXPECT_TRUE(said.first().endsWith(QStringLiteral("=%1").arg(dropped)));
}

TEST_F(DeviceLinkTest, ADatagramLongerThanTheReceiveBufferIsDroppedUnseen) {
    openLink();
    const QByteArray fits = QByteArray("#") + QByteArray(8191, '0');
    deviceSays({QByteArray("#") + QByteArray(8192, '1'), fits});

    EXPECT_EQ(m_heardWithLastIP.size(), 2) << "the long one is not even a sign of life";
    EXPECT_EQ(m_decoded, QStringList({QString::fromLatin1(fits), QString::fromLatin1(kSettle)}));
}

TEST_F(DeviceLinkTest, OurOwnBroadcastComingBackIsNotTheDevice) {
    openLink();
    // The link reads the configuration it was given, so aiming the broadcast now is enough.
    m_config.broadcastAddress = kLoopback;
    m_config.broadcastPort = m_link->devicePort();
    m_link->Broadcast(QStringLiteral("WHO"));
    deviceSays({"#1"});

    EXPECT_EQ(m_heardWithLastIP.size(), 2) << "only the device's datagrams are signs of life";
    EXPECT_FALSE(m_memo.lines().contains(QStringLiteral("Rcvd=WHO")));
    EXPECT_FALSE(m_companion.received().contains("WHO"));
}

// ---- Sending ------------------------------------------------------------------------------------

TEST_F(DeviceLinkTest, EveryWriteSendsAndLogsExceptTheEmptyText) {
    openLink();
    deviceSays({"#1"});
    m_link->SetMSGUscita(QStringLiteral("RUN"));
    m_link->SetMSGUscita(QStringLiteral("RUN"));
    m_link->SetMSGUscita(QString());
    EXPECT_TRUE(m_link->MSGUscita().isEmpty());
    m_link->SetMSGUscita(QStringLiteral("NOME=Caffè"));

    ASSERT_TRUE(m_device.waitForCount(3));
    EXPECT_EQ(m_device.received(), QList<QByteArray>({"RUN", "RUN", "NOME=Caff?"}));
    EXPECT_EQ(m_memo.linesStartingWith(QStringLiteral("Sent=")),
              QStringList({QStringLiteral("Sent=RUN"), QStringLiteral("Sent=RUN"),
                           QStringLiteral("Sent=NOME=Caffè")}));
    EXPECT_EQ(m_link->MSGUscita(), QStringLiteral("NOME=Caffè"));
}

TEST_F(DeviceLinkTest, BeforeTheDeviceIsHeardACommandIsLoggedButGoesNowhere) {
    openLink();
    m_link->SetMSGUscita(QStringLiteral("P?"));
    EXPECT_EQ(m_memo.lines(), QStringList{QStringLiteral("Sent=P?")});
    EXPECT_EQ(m_link->MSGUscita(), QStringLiteral("P?"));

    deviceSays({"#1"});
    m_link->SetMSGUscita(QStringLiteral("RUN"));
    ASSERT_TRUE(m_device.waitForCount(1));
    EXPECT_EQ(m_device.texts(), QStringList{QStringLiteral("RUN")});
    EXPECT_EQ(m_heardWithLastIP.size(), 2) << "the console must not have sent to itself";
}

TEST_F(DeviceLinkTest, AFailedSendThrowsAndWritesNoSentLine) {
    m_config.deviceCommandPort = 0;
    openLink();
    deviceSays({"#1"});
    EXPECT_THROW(m_link->SetMSGUscita(QStringLiteral("RUN")), Failure);
    EXPECT_EQ(m_link->MSGUscita(), QStringLiteral("RUN"));
    EXPECT_TRUE(m_memo.linesStartingWith(QStringLiteral("Sent=")).isEmpty());
}

TEST_F(DeviceLinkTest, CommandsGoOutInOrderWhileTheDeviceKeepsTalking) {
    openLink();
    deviceSays({"#1"});
    // Every datagram rewrites LastIP while every command reads it.
    QTimer chatter;
    QObject::connect(&chatter, &QTimer::timeout, &chatter,
                     [this] { m_device.send("#tick", m_link->devicePort()); });
    chatter.start(1);

    constexpr int kCommands = 40;
    QStringList expected;
    for (int i = 0; i < kCommands; ++i)
        expected << QStringLiteral("C%1").arg(i);
    for (const QString& command : expected) {
        m_link->SetMSGUscita(command);
        spinFor(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(waitUntil([&] {
        return m_memo.linesStartingWith(QStringLiteral("Sent=")).size() == kCommands &&
               m_device.received().size() == kCommands;
    }));
    chatter.stop();

    EXPECT_EQ(m_device.texts(), expected);
    QStringList sentLines;
    for (const QString& command : expected)
        sentLines << QStringLiteral("Sent=") + command;
    EXPECT_EQ(m_memo.linesStartingWith(QStringLiteral("Sent=")), sentLines);
}

// ---- The companion program ----------------------------------------------------------------------

TEST_F(DeviceLinkTest, CompanionCommandsFromThisComputerReachTheDevice) {
    openLink();
    deviceSays({"#1"});
    UdpPeer companion;
    ASSERT_TRUE(companion.send("", m_link->companionPort()));
    ASSERT_TRUE(companion.send("RUN", m_link->companionPort()));

    ASSERT_TRUE(m_device.waitForCount(1));
    ASSERT_TRUE(waitUntil([&] { return m_companionLines.size() == 2; }));
    EXPECT_EQ(m_companionLines, QStringList({QString(), QStringLiteral("RUN")}));
    EXPECT_EQ(m_device.texts(), QStringList{QStringLiteral("RUN")}) << "the empty text is not sent";
    EXPECT_EQ(m_memo.linesStartingWith(QStringLiteral("Sent=")),
              QStringList{QStringLiteral("Sent=RUN")});
}

// Every command sent is announced with who sent it.
TEST_F(DeviceLinkTest, CommandsSentAreAnnouncedWithTheirOrigin) {
    openLink();
    deviceSays({"#hello"});
    QStringList heard;
    QObject::connect(m_link.get(), &DeviceLink::happened, [&](const ProcessEventData& e) {
        if (const auto* sent = std::get_if<Events::CommandSent>(&e))
            heard << sent->text + QLatin1Char(' ') + CommandOriginName(sent->origin);
    });
    m_link->SetMSGUscita(QStringLiteral("P?"));
    m_link->Send(QStringLiteral("RUN"), CommandOrigin::TimedStep);
    UdpPeer companion;
    ASSERT_TRUE(companion.send("FASE=2", m_link->companionPort()));
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard, (QStringList{QStringLiteral("P? console"), QStringLiteral("RUN timed-step"),
                                  QStringLiteral("FASE=2 companion")}));
}

TEST_F(DeviceLinkTest, CompanionCommandsFromElsewhereAreDropped) {
    openLink();
    m_link->setLocalAddressCheck([](const QHostAddress& a) { return a != kOtherLoopback; });
    deviceSays({"#1"});
    UdpPeer stranger(kOtherLoopback);
    UdpPeer companion;
    ASSERT_TRUE(stranger.isBound());
    ASSERT_TRUE(stranger.send("STOP", m_link->companionPort()));
    ASSERT_TRUE(companion.send("RUN", m_link->companionPort()));

    ASSERT_TRUE(m_device.waitForCount(1));
    EXPECT_EQ(m_companionLines, QStringList{QStringLiteral("RUN")});
    EXPECT_EQ(m_device.texts(), QStringList{QStringLiteral("RUN")});
}

TEST(DeviceLinkOwnAddress, CountsLoopbackAndThisComputersAddressesOnly) {
    EXPECT_TRUE(DeviceLink::IsOwnAddress(QHostAddress(QStringLiteral("127.0.0.1"))));
    EXPECT_TRUE(DeviceLink::IsOwnAddress(QHostAddress(QStringLiteral("127.3.4.5"))));
    EXPECT_TRUE(DeviceLink::IsOwnAddress(QHostAddress(QHostAddress::LocalHostIPv6)));
    for (const QHostAddress& own : QNetworkInterface::allAddresses()) {
        if (own.protocol() == QAbstractSocket::IPv4Protocol) {
            EXPECT_TRUE(DeviceLink::IsOwnAddress(own)) << own.toString().toStdString();
        }
    }
    // Documentation ranges: never assigned to a real computer.
    EXPECT_FALSE(DeviceLink::IsOwnAddress(QHostAddress(QStringLiteral("192.0.2.7"))));
    EXPECT_FALSE(DeviceLink::IsOwnAddress(QHostAddress(QStringLiteral("198.51.100.1"))));
}

// ---- Settings replies and nested event loops
// -----------------------------------------------------

// How many datagrams the device sent before the settings reply: around the read batch's size the
// reply is handed over from a later notification of the socket, which once left the port deaf.
class NestedLoopTable : public DeviceLinkTest, public ::testing::WithParamInterface<int> {};

// The settings editor runs its own event loop: the device port, the companion port and the timers
// go on while it is open, whatever came before the reply.
TEST_P(NestedLoopTable, TheDevicePortKeepsReadingWhileAnEditorIsOpen) {
    m_config.whoDelay = 20ms;
    m_registered = QStringList{QStringLiteral("127.0.0.1")};
    openLink();
    UdpPeer companion;
    QStringList before;
    for (int i = 0; i < GetParam(); ++i)
        before << QStringLiteral("#before%1").arg(i);
    QStringList decodedDuringEditor;
    bool companionFlowed = false;
    bool timersRan = false;
    bool devicePortFlowed = false;
    m_onDecode = [&](const QString& text) {
        if (text != QStringLiteral("{\"SoundVolume\":50}"))
            return;
        // The editor's own loop, opened after the datagram's handling as the window does.
        QTimer::singleShot(0, [&] {
            m_device.send("#2", m_link->devicePort());
            m_device.send("#3", m_link->devicePort());
            companion.send("RUN", m_link->companionPort());
            companionFlowed =
                waitUntil([&] { return m_device.texts().contains(QStringLiteral("RUN")); });
            timersRan = waitUntil([&] { return m_device.texts().contains(QStringLiteral("WHO")); });
            devicePortFlowed = waitUntil([&] { return m_decoded.contains(QStringLiteral("#3")); });
            decodedDuringEditor = m_decoded;
        });
    };

    for (const QString& text : before)
        ASSERT_TRUE(m_device.send(text.toLatin1(), m_link->devicePort()));
    ASSERT_TRUE(m_device.send("{\"SoundVolume\":50}", m_link->devicePort()));
    ASSERT_TRUE(waitUntil([&] { return !decodedDuringEditor.isEmpty(); }));
    const QStringList expected = before + QStringList{QStringLiteral("{\"SoundVolume\":50}"),
                                                      QStringLiteral("#2"), QStringLiteral("#3")};
    EXPECT_TRUE(companionFlowed);
    EXPECT_TRUE(timersRan);
    EXPECT_TRUE(devicePortFlowed);
    EXPECT_EQ(decodedDuringEditor, expected);

    // And after the editor has closed.
    deviceSays({"#after"});
    EXPECT_EQ(m_decoded,
              expected + QStringList({QStringLiteral("#after"), QString::fromLatin1(kSettle)}));
}

INSTANTIATE_TEST_SUITE_P(DeviceLink, NestedLoopTable, ::testing::Values(0, 63, 64, 65, 200),
                         [](const auto& info) { return "After" + std::to_string(info.param); });

struct SettingsSenderCase {
    const char* name;
    const char* lastIP; // who spoke before the reply, empty: nobody
    const char* said;   // what it said
    bool registered;    // the sender is the registry's address for the device's name
    bool taken;
};

const SettingsSenderCase kSettingsSenderCases[] = {
    {"FromWhereTheStatusComesFrom", "127.0.0.2", "#hello", false, true},
    {"FromTheDevicesRegisteredAddress", "127.0.0.1", "#hello", true, true},
    {"FromAStranger", "127.0.0.1", "#hello", false, false},
    // With no device heard yet, the first host heard is the device.
    {"FromTheFirstHostHeard", "127.0.0.2", "$Reattore", false, true},
    {"BeforeAnyDeviceWasHeard", "", "", false, false},
};

class SettingsSenderTable : public DeviceLinkTest,
                            public ::testing::WithParamInterface<SettingsSenderCase> {};

// A settings reply opens an editor in front of the operator: only the device may send one. A
// stranger's is dropped whole: no sign of life, no new LastIP, no copy, no traffic line.
TEST_P(SettingsSenderTable, ASettingsReplyIsTakenFromTheDeviceOnly) {
    const SettingsSenderCase& c = GetParam();
    UdpPeer sender(QHostAddress(QStringLiteral("127.0.0.2")));
    UdpPeer previous(QHostAddress(QString::fromLatin1(c.lastIP).isEmpty()
                                      ? QStringLiteral("127.0.0.1")
                                      : QString::fromLatin1(c.lastIP)));
    ASSERT_TRUE(sender.isBound());
    QStringList logged;
    m_registered = c.registered ? QStringList{QStringLiteral("127.0.0.2")} : QStringList{};
    m_log = [&](const QString& line) { logged << line; };
    openLink();
    if (*c.lastIP) {
        deviceSays({c.said}, &previous);
        m_decoded.clear();
        m_memo.clear();
    }
    const QString lastIPBefore = m_link->LastIP();
    const qsizetype heardBefore = m_heardWithLastIP.size();

    ASSERT_TRUE(sender.send("{\"SoundVolume\":50}", m_link->devicePort()));
    deviceSays({}, &previous);

    const QString reply = QStringLiteral("{\"SoundVolume\":50}");
    if (c.taken) {
        EXPECT_EQ(m_decoded.first(), reply);
        EXPECT_EQ(m_heardWithLastIP.last(), QStringLiteral("127.0.0.2"))
            << "LastIP when the next datagram came";
        EXPECT_TRUE(logged.isEmpty());
    } else {
        EXPECT_FALSE(m_decoded.contains(reply));
        EXPECT_FALSE(m_memo.lines().contains(QStringLiteral("Rcvd=") + reply));
        EXPECT_EQ(m_heardWithLastIP.size(), heardBefore + 1) << "only the settle marker is heard";
        EXPECT_EQ(m_heardWithLastIP.last(), lastIPBefore) << "the stranger did not become LastIP";
        EXPECT_EQ(logged, QStringList{QStringLiteral("Impostazioni rifiutate da 127.0.0.2")});
    }
}

INSTANTIATE_TEST_SUITE_P(DeviceLink, SettingsSenderTable, ::testing::ValuesIn(kSettingsSenderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A stranger that repeats its reply costs one operator-log line a minute, with the count of the
// ones held back.
TEST_F(DeviceLinkTest, RefusedSettingsAreLoggedOncePerAddressAMinute) {
    QDateTime now(QDate(2024, 4, 4), QTime(14, 0, 0));
    m_config.now = [&now] { return now; };
    QStringList logged;
    m_log = [&](const QString& line) { logged << line; };
    openLink();
    deviceSays({"#hello"});
    UdpPeer stranger(QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(stranger.isBound());

    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(stranger.send("{}", m_link->devicePort()));
    deviceSays({});
    EXPECT_EQ(logged, QStringList{QStringLiteral("Impostazioni rifiutate da 127.0.0.2")});

    now = now.addSecs(61);
    ASSERT_TRUE(stranger.send("{}", m_link->devicePort()));
    deviceSays({});
    EXPECT_EQ(logged.last(), QStringLiteral("Impostazioni rifiutate da 127.0.0.2 (altre 19 "
                                            "rifiutate)"));
    EXPECT_EQ(m_link->LastIP(), QStringLiteral("127.0.0.1"));
}

// ---- Load: the port must never stop reading
// ------------------------------------------------------

TEST_F(DeviceLinkTest, BurstsSpreadOverTimeThenAMarkerThatMustArrive) {
    openLink();
    QObject owner;
    int timersRan = 0;
    for (int burst = 0; burst < 6; ++burst) {
        // Timers fire between and inside the bursts, as the delayed "WHO" and the sequences do.
        TDelayedAction::Execute(
            1 + burst, [&] { ++timersRan; }, &owner);
        for (int i = 0; i < 3000; ++i)
            m_device.send(QByteArray("#b") + QByteArray::number(burst * 10000 + i),
                          m_link->devicePort());
        spinFor(std::chrono::milliseconds(burst % 2 == 0 ? 1 : 15));
    }
    // Whatever the system queued is handled first (a marker sent into a full queue would be
    // dropped by the system, not by the console): wait until the console falls quiet.
    for (qsizetype seen = -1; seen != m_decoded.size();) {
        seen = m_decoded.size();
        spinFor(200ms);
    }
    ASSERT_TRUE(m_device.send("#marker", m_link->devicePort()));
    EXPECT_TRUE(waitUntil([&] { return m_decoded.contains(QStringLiteral("#marker")); }))
        << "the device port went deaf after " << m_decoded.size() << " datagrams";
    EXPECT_EQ(timersRan, 6);
}

// ---- Ports --------------------------------------------------------------------------------------

TEST_F(DeviceLinkTest, ASecondConsoleCannotTakeTheDevicePort) {
    openLink();
    ConsoleConfig second = m_config;
    second.devicePort = m_link->devicePort();
    DeviceLink intruder(second, *m_traffic, {});
    try {
        intruder.open();
        FAIL() << "the device port was opened twice";
    } catch (const Failure& failure) {
        EXPECT_TRUE(failure.message().contains(QString::number(second.devicePort)))
            << failure.what();
    }
}

TEST_F(DeviceLinkTest, TheCompanionPortCanBeSharedAndTheDevicePortReopenedAfterClosing) {
    openLink();
    ConsoleConfig second = m_config;
    second.companionInPort = m_link->companionPort();
    DeviceLink sharing(second, *m_traffic, {});
    EXPECT_NO_THROW(sharing.open());

    const quint16 devicePort = m_link->devicePort();
    m_link->closeDevicePort();
    ConsoleConfig third = m_config;
    third.devicePort = devicePort;
    DeviceLink successor(third, *m_traffic, {});
    EXPECT_NO_THROW(successor.open());
    EXPECT_EQ(successor.devicePort(), devicePort);
}

} // namespace
