/*
 * Tests the console's link-liveness pieces. LivenessMonitor turns a count of silent watchdog ticks
 * into connection tile states, link lost and back events, and a name request. Watchdog ticks that
 * monitor on a timer and tells the operator log which known device is silent. Discovery broadcasts
 * a cycle of search commands through a real DeviceLink until a device is known. Recording doubles
 * from TestSupport capture what is sent, shown and logged, and waitUntil polls for results from
 * timer-driven code.
 */
#include "core/ConsoleConfig.h"
#include "core/DeviceLink.h"
#include "core/DeviceMap.h"
#include "core/Discovery.h"
#include "core/LivenessMonitor.h"
#include "core/OperatorLog.h"
#include "core/TrafficLog.h"
#include "core/Watchdog.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace std::chrono_literals;
using TestSupport::RecordingCommandSender;
using TestSupport::RecordingConnectionView;
using TestSupport::RecordingLogSink;
using TestSupport::RecordingTrafficMemo;
using TestSupport::spinFor;
using TestSupport::UdpPeer;
using TestSupport::waitUntil;

namespace {

// Builds a tile state from its four flags in this order, for comparison with what the monitor
// produces.
ConnectionTileState Tile(bool stroke, bool glow, bool tile, bool animation) {
    ConnectionTileState state;
    state.restoreStroke = stroke;
    state.glowEnabled = glow;
    state.tileEnabled = tile;
    state.animationEnabled = animation;
    return state;
}

class LivenessTest : public ::testing::Test {
protected:
    // The view is attached before any test runs, so every tile change is recorded.
    LivenessTest() { m_monitor.setView(&m_view); }

    RecordingCommandSender m_sender;
    RecordingConnectionView m_view;
    // Declared after m_sender, and members are built in declaration order, so the sender exists
    // when the monitor takes it.
    LivenessMonitor m_monitor{m_sender};
};

// ---- LivenessMonitor ----------------------------------------------------------------------------

TEST(LivenessTile, FollowsTheSilentTickCount) {
    struct Case {
        bool value;
        int counter;
        ConnectionTileState expected;
    };
    // One or two silent ticks keep the glow, the third turns it off, and from the fourth the tile
    // and its animation come on. The value only sets restoreStroke, so true with three ticks still
    // shows no glow.
    const Case cases[] = {
        {true, 0, Tile(true, true, false, false)},   {false, 1, Tile(false, true, false, false)},
        {false, 2, Tile(false, true, false, false)}, {false, 3, Tile(false, false, false, false)},
        {true, 3, Tile(true, false, false, false)},  {false, 4, Tile(false, false, true, true)},
        {false, 50, Tile(false, false, true, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << ", counter " << c.counter);
        EXPECT_EQ(LivenessMonitor::TileFor(c.value, c.counter), c.expected);
    }
}

// The link is lost after a whole watchdog interval without a datagram (the second silent tick)
// and back with the next datagram; each said once.
TEST_F(LivenessTest, LinkLostAndBackAreSaidOnce) {
    QStringList heard;
    QObject::connect(&m_monitor, &LivenessMonitor::happened, [&](const ProcessEventData& e) {
        heard << (std::holds_alternative<Events::LinkLost>(e) ? QStringLiteral("lost")
                                                              : QStringLiteral("back"));
    });
    // A single silent tick between two datagrams raises no event.
    m_monitor.SetAlive(true);
    m_monitor.SetAlive(false); // one tick: the device may just be between messages
    m_monitor.SetAlive(true);
    EXPECT_TRUE(heard.isEmpty());
    // Five silent ticks give one lost event, not one per tick.
    for (int tick = 0; tick < 5; ++tick)
        m_monitor.SetAlive(false);
    // Two datagrams after the silence give one back event.
    m_monitor.SetAlive(true);
    m_monitor.SetAlive(true);
    EXPECT_EQ(heard, (QStringList{QStringLiteral("lost"), QStringLiteral("back")}));
}

TEST_F(LivenessTest, TheDeviceIsAskedItsNameOnlyAfterThreeSilentTicks) {
    struct Case {
        int silentTicks;
        bool asksName;
    };
    // Fewer than three silent ticks before a datagram send nothing; three or more send WHO once.
    for (const Case c : {Case{0, false}, Case{2, false}, Case{3, true}, Case{6, true}}) {
        SCOPED_TRACE(testing::Message() << c.silentTicks << " silent ticks");
        RecordingCommandSender sender;
        RecordingConnectionView view;
        LivenessMonitor monitor(sender);
        monitor.setView(&view);
        for (int tick = 1; tick <= c.silentTicks; ++tick) {
            monitor.SetAlive(false);
            // Each SetAlive(false) raises the count by one; reading it through IncCheckAlive
            // leaves it unchanged.
            EXPECT_EQ(monitor.IncCheckAlive(), tick);
            EXPECT_EQ(view.states().back(), LivenessMonitor::TileFor(false, tick));
        }
        EXPECT_FALSE(monitor.Alive());
        monitor.SetAlive(true);
        EXPECT_EQ(sender.texts(), c.asksName ? QStringList{QStringLiteral("WHO")} : QStringList());
        EXPECT_TRUE(monitor.Alive());
        // A datagram resets the count to zero and the tile to its alive state.
        EXPECT_EQ(monitor.IncCheckAlive(), 0);
        EXPECT_EQ(view.states().back(), Tile(true, true, false, false));
    }
}

// ---- Watchdog -----------------------------------------------------------------------------------

const QString kAdvice =
    QStringLiteral(" Verificarne la corretta alimentazione e/o la connessione alla rete WI-FI");

class WatchdogTest : public LivenessTest {
protected:
    void SetUp() override {
        // The clock returns an empty QDateTime, so every line is stamped with the same value.
        m_log = std::make_unique<OperatorLog>([] { return QDateTime(); }, &m_sink);
    }
    void TearDown() override {
        if (m_watchdog)
            m_watchdog->stop();
    }

    Watchdog& startWatchdog(std::chrono::milliseconds interval) {
        m_watchdog =
            std::make_unique<Watchdog>(interval, m_devices, m_monitor, *m_log,
                                       [this](const QString& name) { m_deviceNames << name; });
        m_watchdog->start();
        return *m_watchdog;
    }

    DeviceMap m_devices;
    RecordingLogSink m_sink;
    std::unique_ptr<OperatorLog> m_log;
    QStringList m_deviceNames;
    std::unique_ptr<Watchdog> m_watchdog;
};

TEST_F(WatchdogTest, WithNoKnownDeviceItCountsSilentTicksAndReportsNothing) {
    startWatchdog(5ms);
    // With no device known, the watchdog still counts silent ticks.
    ASSERT_TRUE(waitUntil([&] { return m_monitor.IncCheckAlive() >= 5; }));
    EXPECT_TRUE(m_sink.lines().isEmpty());
    EXPECT_TRUE(m_deviceNames.isEmpty());
    // Only the first four states are compared, because the watchdog keeps ticking while the test
    // checks them.
    std::vector<ConnectionTileState> firstFour = m_view.states();
    firstFour.resize(4);
    EXPECT_EQ(firstFour, (std::vector<ConnectionTileState>{
                             Tile(false, true, false, false), Tile(false, true, false, false),
                             Tile(false, false, false, false), Tile(false, false, true, true)}))
        << "the tile comes on at the fourth tick";
}

struct ReportCase {
    const char* name;
    QStringList devices;
    bool heardBeforeStart;
    QString expectedText;
    QString expectedName;
    int counterAtFirstReport; // silent ticks already counted when the first report is made
};

class WatchdogReport : public WatchdogTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(WatchdogReport, TellsTheOperatorWhichDeviceIsSilent) {
    const ReportCase& c = GetParam();
    for (const QString& name : c.devices)
        m_devices.insert(name, QStringLiteral("192.0.2.1"));
    QList<int> counterAtReport;
    // Records the silent-tick count at the moment each log line is made.
    m_sink.onLine = [&](const QString&) { counterAtReport << m_monitor.IncCheckAlive(); };
    // A datagram before start means the device has been heard, which delays the first report.
    if (c.heardBeforeStart)
        m_monitor.SetAlive(true);

    startWatchdog(10ms);
    // Waits for four silent ticks, then stops so the log no longer grows.
    ASSERT_TRUE(waitUntil([&] { return m_monitor.IncCheckAlive() >= 4; }));
    m_watchdog->stop();

    EXPECT_EQ(m_sink.messages(), QStringList{c.expectedText}) << "repeats show once";
    ASSERT_FALSE(counterAtReport.isEmpty());
    // A device never heard is reported with 0 silent ticks counted, and one heard before start
    // with 1; two devices give a general line and no single name.
    EXPECT_EQ(counterAtReport.first(), c.counterAtFirstReport);
    if (c.expectedName.isEmpty()) {
        EXPECT_TRUE(m_deviceNames.isEmpty()) << "no single device to name";
    } else {
        EXPECT_FALSE(m_deviceNames.isEmpty());
        // Every name reported is the same device's.
        EXPECT_EQ(m_deviceNames, QStringList(m_deviceNames.size(), c.expectedName));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Watchdog, WatchdogReport,
    ::testing::Values(
        ReportCase{"OneDeviceNeverHeard",
                   {QStringLiteral("Reattore A")},
                   false,
                   QStringLiteral("Nessuna comunicazione con il dispositivo Reattore A ...") +
                       kAdvice,
                   QStringLiteral("Reattore A"),
                   0},
        ReportCase{"OneDeviceFallenSilent",
                   {QStringLiteral("Reattore A")},
                   true,
                   QStringLiteral("Nessuna comunicazione con il dispositivo Reattore A ...") +
                       kAdvice,
                   QStringLiteral("Reattore A"),
                   1},
        ReportCase{"TwoDevices",
                   {QStringLiteral("Reattore A"), QStringLiteral("Reattore B")},
                   false,
                   QStringLiteral("Nessuna comunicazione con i dispositivi Calidra...") + kAdvice,
                   QString(),
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WatchdogTest, ADeviceThatKeepsTalkingStaysAlive) {
    m_devices.insert(QStringLiteral("Reattore A"), QStringLiteral("192.0.2.1"));
    int highestCounter = 0;
    QTimer talk;
    // Every 5 ms the talk timer notes the highest count seen, then marks a datagram.
    QObject::connect(&talk, &QTimer::timeout, &talk, [&] {
        highestCounter = std::max(highestCounter, m_monitor.IncCheckAlive());
        m_monitor.SetAlive(true);
    });
    talk.start(5);
    // A 60 ms watchdog against 5 ms datagrams, so several datagrams fall between two ticks.
    startWatchdog(60ms);
    // Counts the tile states made with no datagram, one per watchdog tick.
    const auto ticks = [&] {
        qsizetype count = 0;
        for (const ConnectionTileState& state : m_view.states())
            count += state.restoreStroke ? 0 : 1;
        return count;
    };
    ASSERT_TRUE(waitUntil([&] { return ticks() >= 4; }));
    talk.stop();

    // The count never passes 1, so no report is made and WHO, which needs three silent ticks, is
    // never sent.
    EXPECT_LE(highestCounter, 1);
    EXPECT_TRUE(m_sink.lines().isEmpty());
    EXPECT_TRUE(m_sender.texts().isEmpty());
}

TEST_F(WatchdogTest, EndsWhenTheWindowStopsCheckingLiveness) {
    Watchdog& watchdog = startWatchdog(5ms);
    ASSERT_TRUE(waitUntil([&] { return m_monitor.IncCheckAlive() >= 1; }));
    // Turning off liveness checks makes the watchdog's loop end on its own.
    m_monitor.SetCheckAlive(false);
    ASSERT_TRUE(waitUntil([&] { return !watchdog.isRunning(); }));
    const int counter = m_monitor.IncCheckAlive();
    spinFor(30ms);
    EXPECT_EQ(m_monitor.IncCheckAlive(), counter) << "no tick after the end";
}

TEST_F(WatchdogTest, StopEndsTheLoopBeforeItsFirstTick) {
    // With an hour-long interval, stop() comes before the first tick and the count stays 0.
    Watchdog& watchdog = startWatchdog(1h);
    watchdog.stop();
    EXPECT_FALSE(watchdog.isRunning());
    EXPECT_EQ(m_monitor.IncCheckAlive(), 0);
}

// ---- Discovery ----------------------------------------------------------------------------------

const QString kSearching = QStringLiteral("Cerco di acquisire il dispositivo ...");
// The discovery cycle in the order it is broadcast.
const QStringList kCycle{QStringLiteral("STAIP=*"), QStringLiteral("DBGIP=*"),
                         QStringLiteral("OTA=*"), QStringLiteral("WHO")};

// Broadcasts go through the real link to a test socket standing in for the network.
class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_network.isBound());
        // Broadcasts go to the local host at the test socket's port, so m_network receives them.
        m_config.broadcastAddress = QHostAddress(QHostAddress::LocalHost);
        m_config.broadcastPort = m_network.port();
        // Every folder the config names is the temporary one, so nothing is written outside it.
        m_config.exeDir = m_config.documentsDir = m_config.currentDir = m_config.configDir =
            m_dir.path();
        setSteps(5ms, 5ms, 5ms, 5ms);
    }
    void TearDown() override {
        if (m_discovery)
            m_discovery->stop();
    }

    void setSteps(std::chrono::milliseconds a, std::chrono::milliseconds b,
                  std::chrono::milliseconds c, std::chrono::milliseconds d) {
        m_config.discoveryStep1 = a;
        m_config.discoveryStep2 = b;
        m_config.discoveryStep3 = c;
        m_config.discoveryStep4 = d;
    }

    // beforeBroadcast runs just before each command leaves, so a test can act at a given step.
    Discovery& startDiscovery(std::function<void(const QString&)> beforeBroadcast = {}) {
        m_traffic = std::make_unique<TrafficLog>(
            m_config, [] { return QString(); }, &m_memo);
        m_log = std::make_unique<OperatorLog>([] { return QDateTime(); }, &m_sink);
        auto broadcast = [this, before = std::move(beforeBroadcast)](const QString& text) {
            if (before)
                before(text);
            m_link->Broadcast(text);
        };
        m_config.devicePort = 0; // ephemeral: other test programs run beside this one
        m_config.companionInPort = 0;
        m_link = std::make_unique<DeviceLink>(m_config, *m_traffic, DeviceLink::Hooks{});
        m_link->open();
        // Discovery gets the wrapper, not the link, so beforeBroadcast sees every command.
        m_discovery = std::make_unique<Discovery>(m_config, m_devices, *m_log, broadcast);
        // finished is recorded only when the loop ends by itself; stop() does not set it.
        QObject::connect(m_discovery.get(), &Discovery::finished, m_discovery.get(),
                         [this] { m_finished = true; });
        m_discovery->start();
        return *m_discovery;
    }

    QTemporaryDir m_dir;
    ConsoleConfig m_config;
    UdpPeer m_network;
    DeviceMap m_devices;
    RecordingTrafficMemo m_memo;
    RecordingLogSink m_sink;
    bool m_finished = false;
    std::unique_ptr<TrafficLog> m_traffic;
    std::unique_ptr<DeviceLink> m_link;
    std::unique_ptr<OperatorLog> m_log;
    std::unique_ptr<Discovery> m_discovery;
};

TEST_F(DiscoveryTest, BroadcastsTheFourCommandsOverAndOver) {
    Discovery& discovery = startDiscovery();
    // Nine datagrams, two full cycles and the first of a third, show that the cycle repeats.
    ASSERT_TRUE(m_network.waitForCount(2 * kCycle.size() + 1));
    discovery.stop();

    const QStringList sent = m_network.texts();
    for (qsizetype i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent.at(i), kCycle.at(i % kCycle.size())) << "broadcast " << i;
    EXPECT_EQ(m_sink.messages(), QStringList{kSearching}) << "the search line shows once";
    EXPECT_TRUE(m_memo.lines().isEmpty()) << "broadcasts are not traffic";
    EXPECT_FALSE(discovery.isRunning());
    EXPECT_FALSE(m_finished) << "stopped, not ended by a device";
}

TEST_F(DiscoveryTest, ADeviceNamedMidCycleEndsTheLoopAfterThatCycle) {
    // At 20 ms per step, a full cycle takes at least 80 ms.
    setSteps(20ms, 20ms, 20ms, 20ms);
    QElapsedTimer sinceStart;
    sinceStart.start();
    startDiscovery([&](const QString& text) {
        if (text == QStringLiteral("DBGIP=*")) // the device answers the first broadcast
            m_devices.insert(QStringLiteral("Reattore A"), QStringLiteral("x"));
    });
    ASSERT_TRUE(waitUntil([&] { return m_finished; }));
    // A device known during the cycle does not cut it short: all four waits ran before finished.
    EXPECT_GE(sinceStart.elapsed(), 80) << "the cycle's waits all ran";
    ASSERT_TRUE(m_network.waitForCount(kCycle.size()));
    spinFor(20ms);
    // Exactly one cycle was sent, ending with WHO, and nothing after it.
    EXPECT_EQ(m_network.texts(), kCycle);
}

TEST_F(DiscoveryTest, AKnownDeviceMeansNoSearch) {
    // With a device known before start, finished comes without any broadcast or log line.
    m_devices.insert(QStringLiteral("Reattore A"), QStringLiteral("192.0.2.1"));
    startDiscovery();
    ASSERT_TRUE(waitUntil([&] { return m_finished; }));
    spinFor(20ms);
    EXPECT_TRUE(m_network.received().isEmpty());
    EXPECT_TRUE(m_sink.lines().isEmpty());
}

TEST_F(DiscoveryTest, StopsPromptlyMidCycle) {
    // With hour-long steps, stop() must not wait out a step, and only the first command goes out.
    setSteps(1h, 1h, 1h, 1h);
    Discovery& discovery = startDiscovery();
    ASSERT_TRUE(m_network.waitForCount(1));
    discovery.stop();
    EXPECT_FALSE(discovery.isRunning());
    spinFor(20ms);
    EXPECT_EQ(m_network.texts(), QStringList{QStringLiteral("STAIP=*")});
}

} // namespace
