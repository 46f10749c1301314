#include "ConsoleConfig.h"
#include "DeviceLink.h"
#include "DeviceMap.h"
#include "Discovery.h"
#include "LivenessMonitor.h"
#include "OperatorLog.h"
#include "StopSignal.h"
#include "TestSupport.h"
#include "TrafficLog.h"
#include "Watchdog.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using TestSupport::RecordingCommandSender;
using TestSupport::RecordingConnectionView;
using TestSupport::RecordingLogSink;
using TestSupport::RecordingTrafficMemo;
using TestSupport::spinFor;
using TestSupport::UdpPeer;
using TestSupport::waitUntil;

namespace {

constexpr auto kPrompt = 500; // ms: a stop is answered well within this

ConnectionTileState Tile(bool stroke, bool glow, bool tile, bool animation) {
    ConnectionTileState state;
    state.restoreStroke = stroke;
    state.glowEnabled = glow;
    state.tileEnabled = tile;
    state.animationEnabled = animation;
    return state;
}

// Busy-waits without running the event loop, as a UI thread stuck in other work would.
template <typename Predicate>
bool waitWithoutEvents(Predicate done, std::chrono::milliseconds deadline = 5s) {
    const auto expiry = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > expiry)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Joins a worker from a helper thread while this thread runs no events, as a UI thread closing
// the window does. Returns the milliseconds taken, or -1 when the join still waited after two
// seconds; events are then run, so a worker stuck waiting for this thread can end with the test.
qint64 JoinWithoutEvents(const std::function<void()>& join) {
    QElapsedTimer elapsed;
    elapsed.start();
    std::atomic<bool> joined{false};
    std::jthread helper([&] {
        join();
        joined = true;
    });
    if (waitWithoutEvents([&] { return joined.load(); }, 2s))
        return elapsed.elapsed();
    waitUntil([&] { return joined.load(); });
    return -1;
}

class LivenessTest : public ::testing::Test {
protected:
    void TearDown() override { m_stop->stop(); }

    RecordingCommandSender m_sender;
    RecordingConnectionView m_view;
    std::shared_ptr<StopSignal> m_stop = std::make_shared<StopSignal>();
    LivenessMonitor m_monitor{m_sender, m_view, m_stop};
};

// ---- LivenessMonitor ----------------------------------------------------------------------------

TEST(LivenessTile, FollowsTheSilentTickCount) {
    struct Case {
        bool value;
        int counter;
        ConnectionTileState expected;
    };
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

TEST_F(LivenessTest, TheDeviceIsAskedItsNameOnlyAfterThreeSilentTicks) {
    struct Case {
        int silentTicks;
        bool asksName;
    };
    for (const Case c : {Case{0, false}, Case{2, false}, Case{3, true}, Case{6, true}}) {
        SCOPED_TRACE(testing::Message() << c.silentTicks << " silent ticks");
        RecordingCommandSender sender;
        RecordingConnectionView view;
        LivenessMonitor monitor(sender, view, m_stop);
        for (int tick = 1; tick <= c.silentTicks; ++tick) {
            monitor.SetAlive(false);
            EXPECT_EQ(monitor.IncCheckAlive(), tick);
            EXPECT_EQ(view.states().back(), LivenessMonitor::TileFor(false, tick));
        }
        EXPECT_FALSE(monitor.Alive());
        monitor.SetAlive(true);
        EXPECT_EQ(sender.texts(), c.asksName ? QStringList{QStringLiteral("WHO")} : QStringList());
        EXPECT_TRUE(monitor.Alive());
        EXPECT_EQ(monitor.IncCheckAlive(), 0);
        EXPECT_EQ(view.states().back(), Tile(true, true, false, false));
    }
}

TEST_F(LivenessTest, AWorkerWaitsForTheTileUpdateOnTheUiThread) {
    std::atomic<qsizetype> updatesWhenReturned{-1};
    std::jthread worker([&] {
        m_monitor.SetAlive(false);
        updatesWhenReturned = m_view.count();
    });
    // Only this thread's event loop can run the update, so the worker can only return after it.
    ASSERT_TRUE(waitUntil([&] { return updatesWhenReturned >= 0; }));
    EXPECT_EQ(updatesWhenReturned, 1);
    EXPECT_EQ(m_view.threads(), std::vector<QThread*>{QThread::currentThread()});
    EXPECT_EQ(m_view.states().back(), LivenessMonitor::TileFor(false, 1));
}

TEST_F(LivenessTest, AWorkerWaitingForABusyUiThreadIsReleasedByTheStop) {
    std::atomic<bool> returned{false};
    std::jthread worker([&] {
        m_monitor.SetAlive(false);
        returned = true;
    });
    // The counter moves before the wait for the tile update; this thread runs no events.
    ASSERT_TRUE(waitWithoutEvents([&] { return m_monitor.IncCheckAlive() == 1; }));
    m_stop->stop();
    const qint64 took = JoinWithoutEvents([&] { worker.join(); });
    EXPECT_GE(took, 0) << "deadlock: the worker still waits for the UI thread";
    EXPECT_LT(took, kPrompt);
    EXPECT_TRUE(returned);
}

// ---- Watchdog -----------------------------------------------------------------------------------

const QString kAdvice =
    QStringLiteral(" Verificarne la corretta alimentazione e/o la connessione alla rete WI-FI");

class WatchdogTest : public LivenessTest {
protected:
    void SetUp() override {
        m_log = std::make_unique<OperatorLog>([] { return QDateTime(); }, &m_sink);
    }
    void TearDown() override {
        m_stop->stop();
        if (m_watchdog)
            m_watchdog->join();
    }

    Watchdog& startWatchdog(std::chrono::milliseconds interval) {
        m_watchdog = std::make_unique<Watchdog>(
            interval, m_devices, m_monitor, *m_log,
            [this](const QString& name) { m_deviceNames << name; }, m_stop);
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
    ASSERT_TRUE(waitUntil([&] { return m_monitor.IncCheckAlive() >= 5; }));
    EXPECT_TRUE(m_sink.lines().isEmpty());
    EXPECT_TRUE(m_deviceNames.isEmpty());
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
    m_sink.onLine = [&](const QString&) { counterAtReport << m_monitor.IncCheckAlive(); };
    if (c.heardBeforeStart)
        m_monitor.SetAlive(true);

    startWatchdog(10ms);
    ASSERT_TRUE(waitUntil([&] { return m_monitor.IncCheckAlive() >= 4; }));
    m_stop->stop();
    m_watchdog->join();

    EXPECT_EQ(m_sink.messages(), QStringList{c.expectedText}) << "repeats show once";
    ASSERT_FALSE(counterAtReport.isEmpty());
    EXPECT_EQ(counterAtReport.first(), c.counterAtFirstReport);
    if (c.expectedName.isEmpty()) {
        EXPECT_TRUE(m_deviceNames.isEmpty()) << "no single device to name";
    } else {
        EXPECT_FALSE(m_deviceNames.isEmpty());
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
    QObject::connect(&talk, &QTimer::timeout, &talk, [&] {
        highestCounter = std::max(highestCounter, m_monitor.IncCheckAlive());
        m_monitor.SetAlive(true);
    });
    talk.start(5);
    startWatchdog(60ms);
    const auto ticks = [&] {
        qsizetype count = 0;
        for (const ConnectionTileState& state : m_view.states())
            count += state.restoreStroke ? 0 : 1;
        return count;
    };
    ASSERT_TRUE(waitUntil([&] { return ticks() >= 4; }));
    talk.stop();

    EXPECT_LE(highestCounter, 1);
    EXPECT_TRUE(m_sink.lines().isEmpty());
    EXPECT_TRUE(m_sender.texts().isEmpty());
}

TEST_F(WatchdogTest, StopsPromptlyDuringALongWait) {
    Watchdog& watchdog = startWatchdog(1h);
    m_stop->stop();
    const qint64 took = JoinWithoutEvents([&] { watchdog.join(); });
    EXPECT_GE(took, 0) << "deadlock";
    EXPECT_LT(took, kPrompt);
    EXPECT_EQ(m_monitor.IncCheckAlive(), 0);
}

TEST_F(WatchdogTest, StopsPromptlyWhileWaitingForABusyUiThread) {
    Watchdog& watchdog = startWatchdog(1ms);
    // The first tick counts, then waits for the tile update that this thread never runs.
    ASSERT_TRUE(waitWithoutEvents([&] { return m_monitor.IncCheckAlive() == 1; }));
    m_stop->stop();
    const qint64 took = JoinWithoutEvents([&] { watchdog.join(); });
    EXPECT_GE(took, 0) << "deadlock: the watchdog still waits for the UI thread";
    EXPECT_LT(took, kPrompt);
    EXPECT_EQ(m_monitor.IncCheckAlive(), 1);
}

// ---- Discovery ----------------------------------------------------------------------------------

const QString kSearching = QStringLiteral("Cerco di acquisire il dispositivo ...");
const QStringList kCycle{QStringLiteral("STAIP=*"), QStringLiteral("DBGIP=*"),
                         QStringLiteral("OTA=*"), QStringLiteral("WHO")};

// Broadcasts go through the real link to a test socket standing in for the network.
class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_network.isBound());
        m_config.broadcastAddress = QHostAddress(QHostAddress::LocalHost);
        m_config.broadcastPort = m_network.port();
        m_config.exeDir = m_config.documentsDir = m_config.currentDir = m_config.configDir =
            m_dir.path();
        setSteps(5ms, 5ms, 5ms, 5ms);
    }
    void TearDown() override {
        m_stop->stop();
        if (m_discovery)
            m_discovery->join();
    }

    void setSteps(std::chrono::milliseconds a, std::chrono::milliseconds b,
                  std::chrono::milliseconds c, std::chrono::milliseconds d) {
        m_config.discoveryStep1 = a;
        m_config.discoveryStep2 = b;
        m_config.discoveryStep3 = c;
        m_config.discoveryStep4 = d;
    }

    Discovery& startDiscovery(std::function<void(const QString&)> beforeBroadcast = {}) {
        m_traffic = std::make_unique<TrafficLog>(
            m_config, [] { return QString(); }, &m_memo);
        m_link = std::make_unique<DeviceLink>(m_config, *m_traffic, DeviceLink::Hooks{});
        m_log = std::make_unique<OperatorLog>([] { return QDateTime(); }, &m_sink);
        auto broadcast = [this, before = std::move(beforeBroadcast)](const QString& text) {
            if (before)
                before(text);
            m_link->Broadcast(text);
        };
        m_discovery = std::make_unique<Discovery>(m_config, m_devices, *m_log, broadcast, m_stop);
        m_discovery->start();
        return *m_discovery;
    }

    QTemporaryDir m_dir;
    ConsoleConfig m_config;
    UdpPeer m_network;
    DeviceMap m_devices;
    RecordingTrafficMemo m_memo;
    RecordingLogSink m_sink;
    std::shared_ptr<StopSignal> m_stop = std::make_shared<StopSignal>();
    std::unique_ptr<TrafficLog> m_traffic;
    std::unique_ptr<DeviceLink> m_link;
    std::unique_ptr<OperatorLog> m_log;
    std::unique_ptr<Discovery> m_discovery;
};

TEST_F(DiscoveryTest, BroadcastsTheFourCommandsOverAndOver) {
    Discovery& discovery = startDiscovery();
    ASSERT_TRUE(m_network.waitForCount(2 * kCycle.size() + 1));
    m_stop->stop();
    discovery.join();

    const QStringList sent = m_network.texts();
    for (qsizetype i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent.at(i), kCycle.at(i % kCycle.size())) << "broadcast " << i;
    EXPECT_EQ(m_sink.messages(), QStringList{kSearching}) << "the search line shows once";
    EXPECT_TRUE(m_memo.lines().isEmpty()) << "broadcasts are not traffic";
    EXPECT_TRUE(discovery.finished());
}

TEST_F(DiscoveryTest, ADeviceNamedMidCycleEndsTheLoopAfterThatCycle) {
    setSteps(20ms, 20ms, 20ms, 20ms);
    QObject ui;
    QElapsedTimer sinceStart;
    sinceStart.start();
    Discovery& discovery = startDiscovery([&](const QString& text) {
        if (text == QStringLiteral("DBGIP=*")) // the device answers the first broadcast
            QMetaObject::invokeMethod(
                &ui, [&] { m_devices.insert(QStringLiteral("Reattore A"), QStringLiteral("x")); },
                Qt::BlockingQueuedConnection);
    });
    ASSERT_TRUE(waitUntil([&] { return discovery.finished(); }));
    EXPECT_GE(sinceStart.elapsed(), 80) << "the cycle's waits all ran";
    ASSERT_TRUE(m_network.waitForCount(kCycle.size()));
    spinFor(20ms);
    EXPECT_EQ(m_network.texts(), kCycle);
}

TEST_F(DiscoveryTest, AKnownDeviceMeansNoSearch) {
    m_devices.insert(QStringLiteral("Reattore A"), QStringLiteral("192.0.2.1"));
    Discovery& discovery = startDiscovery();
    ASSERT_TRUE(waitUntil([&] { return discovery.finished(); }));
    spinFor(20ms);
    EXPECT_TRUE(m_network.received().isEmpty());
    EXPECT_TRUE(m_sink.lines().isEmpty());
}

TEST_F(DiscoveryTest, StopsPromptlyMidCycle) {
    setSteps(1h, 1h, 1h, 1h);
    Discovery& discovery = startDiscovery();
    ASSERT_TRUE(m_network.waitForCount(1));
    m_stop->stop();
    const qint64 took = JoinWithoutEvents([&] { discovery.join(); });
    EXPECT_GE(took, 0) << "deadlock";
    EXPECT_LT(took, kPrompt);
    EXPECT_TRUE(discovery.finished());
    EXPECT_EQ(m_network.texts(), QStringList{QStringLiteral("STAIP=*")});
}

} // namespace
