// The console's session records a run of the real simulator over loopback: the samples, the
// operator's commands, an alarm raised and cleared, the emergency banner shown and acknowledged,
// and how the run ended, read back from the file.
#include "app/ConsoleSession.h"
#include "tests/record/RecordTestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QUdpSocket>

using namespace std::chrono_literals;
using TestSupport::waitUntil;

namespace {

quint16 FreeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

class SessionRecord : public ::testing::Test {
protected:
    SessionRecord() {
        config.documentsDir = dir.filePath(QStringLiteral("docs"));
        config.exeDir = dir.filePath(QStringLiteral("exe"));
        config.currentDir = dir.filePath(QStringLiteral("cwd"));
        config.configDir = dir.filePath(QStringLiteral("cfg"));
        for (const char* sub : {"exe", "docs", "cwd", "cfg"})
            QDir(dir.path()).mkpath(QLatin1String(sub));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           dir.filePath(QStringLiteral("native")));
        config.debugPort = 0;
        config.companionInPort = 0;
        config.companionOutPort = 9;
        config.httpPort = 0;
        config.httpAddress = QHostAddress(QHostAddress::LocalHost);
        config.broadcastAddress = QHostAddress(QHostAddress::LocalHost);
        config.watchdogInterval = 1h;
        config.discoveryStep1 = config.discoveryStep2 = 5ms;
        config.discoveryStep3 = config.discoveryStep4 = 5ms;
        config.commandSpacing = config.runDelay = 40ms;
        config.recordFlushInterval = 50ms;
    }
    void TearDown() override {
        if (m_sim.state() != QProcess::NotRunning) {
            m_sim.kill();
            m_sim.waitForFinished();
        }
    }

    void startWithSimulator() {
        const quint16 simPort = FreeUdpPort();
        const quint16 consolePort = FreeUdpPort();
        config.devicePort = consolePort;
        config.deviceCommandPort = simPort;
        config.broadcastPort = simPort;
        session = std::make_unique<ConsoleSession>(config, QStringList());
        session->create();
        session->show();
        session->startUp();
        m_sim.setProgram(QStringLiteral(CALIDRA_SIM_BINARY));
        m_sim.setArguments({QStringLiteral("--port"), QString::number(simPort),
                            QStringLiteral("--console-address"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("--console-port"), QString::number(consolePort),
                            QStringLiteral("--debug-port"), QString::number(FreeUdpPort()),
                            QStringLiteral("--rate"), QStringLiteral("20"),
                            QStringLiteral("--time-scale"), QStringLiteral("60"),
                            QStringLiteral("--seed"), QStringLiteral("7")});
        m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sim.start();
        ASSERT_TRUE(m_sim.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return !session->registry().deviceMap().isEmpty(); }, 10s));
    }
    void simulator(const char* line) {
        m_sim.write(line);
        m_sim.write("\n");
    }
    void send(const QString& text) { session->SetMSGUscita(text, CommandOrigin::Operator); }

    QTemporaryDir dir;
    ConsoleConfig config;
    std::unique_ptr<ConsoleSession> session;
    QProcess m_sim;
};

TEST_F(SessionRecord, ARunOfTheSimulatorIsRecordedAndReadBack) {
    startWithSimulator();
    ASSERT_NE(session->recorder(), nullptr);
    send(QStringLiteral("D1=180"));
    send(QStringLiteral("D2=180"));
    ASSERT_TRUE(waitUntil([&] { return session->state().Duration2() == QTime(0, 3, 0); }, 10s));
    session->state().StoreNomePreparazione(QStringLiteral("Lotto 7"));
    send(QStringLiteral("PREP=Lotto 7"));
    send(QStringLiteral("RUN"));
    ASSERT_TRUE(waitUntil([&] { return session->state().isRunning(); }, 10s));

    simulator("alarm set hot");
    ASSERT_TRUE(waitUntil([&] { return session->state().CodErrore() & 0x0004; }, 10s));
    simulator("alarm clear hot");
    ASSERT_TRUE(waitUntil([&] { return session->state().CodErrore() == 0; }, 10s));
    ASSERT_TRUE(waitUntil([&] { return session->state().PhaseN() == 3; }, 30s));
    ASSERT_TRUE(waitUntil([&] { return !session->recorder()->preparationOpen(); }, 5s));
    send(QStringLiteral("STOP")); // the end phase left: recorded under the device and the day
    ASSERT_TRUE(waitUntil([&] { return !session->state().isRunning(); }, 10s));

    // A second run ends on the device's emergency stop; the operator closes the banner.
    session->state().StoreNomePreparazione(QStringLiteral("Lotto 8"));
    send(QStringLiteral("PREP=Lotto 8"));
    send(QStringLiteral("RUN"));
    ASSERT_TRUE(waitUntil([&] { return session->state().isRunning(); }, 10s));
    simulator("estop");
    ASSERT_TRUE(waitUntil([&] { return session->state().EmergencyPending(); }, 10s));
    session->state().AcknowledgeEmergency();
    simulator("alarm clear estop");
    ASSERT_TRUE(waitUntil([&] { return session->state().CodErrore() == 0; }, 10s));
    session->recorder()->drain();

    RecordReader reader(RecordSchema::DatabasePath(config.documentsDir));
    const auto run = reader.find(QStringLiteral("Lotto 7"));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->outcome, Outcome::Completed);
    EXPECT_EQ(run->deviceName, QStringLiteral("Reattore-Sim"));
    EXPECT_EQ(run->deviceAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(run->duration1, 180);
    EXPECT_EQ(run->duration2, 180);
    EXPECT_EQ(run->alarms, 1);
    const auto samples = reader.samples(run->id);
    ASSERT_GE(samples.size(), 20u);
    EXPECT_TRUE(samples.front().raw.startsWith(QLatin1Char('#')));
    EXPECT_TRUE(std::any_of(samples.cbegin(), samples.cend(),
                            [](const SampleRow& s) { return s.alarmCode & 0x0004; }));
    EXPECT_EQ(samples.back().phase, 3);

    QStringList kinds;
    for (const EventRow& e : reader.events(run->id))
        kinds << (e.kind + QLatin1Char(' ') + e.detail + QLatin1Char(' ') + e.origin).trimmed();
    const QStringList expected{
        QStringLiteral("start Lotto 7"),
        QStringLiteral("command PREP=Lotto 7 operator"),
        QStringLiteral("command RUN operator"),
        QStringLiteral("alarm_raised 0x0004"),
        QStringLiteral("alarm_cleared 0x0004"),
        QStringLiteral("phase 1>2"),
        QStringLiteral("phase 2>3"),
        QStringLiteral("end completed"),
    };
    qsizetype at = 0;
    for (const QString& want : expected) {
        at = kinds.indexOf(want, at);
        ASSERT_GE(at, 0) << want.toStdString() << " in order among "
                         << kinds.join(QStringLiteral(" | ")).toStdString();
    }

    const auto second = reader.find(QStringLiteral("Lotto 8"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->outcome, Outcome::Stopped);
    QStringList secondKinds;
    for (const EventRow& e : reader.events(second->id))
        secondKinds << e.kind;
    for (const QString& want : {EventKind::AlarmRaised, EventKind::EmergencyShown,
                                EventKind::EmergencyAcknowledged, EventKind::End})
        EXPECT_TRUE(secondKinds.contains(want)) << want.toStdString();
    // The end phase's stop went under the device and the day.
    const auto days = reader.list(QStringLiteral("Reattore-Sim"));
    ASSERT_FALSE(days.isEmpty());
    EXPECT_EQ(days.front().kind, PreparationKind::Day);
}

TEST_F(SessionRecord, AReplaySessionOpensNoPortSendsNothingAndWritesNothing) {
    TestSupport::UdpPeer device;
    config.replay = true;
    config.devicePort = FreeUdpPort();
    config.deviceCommandPort = device.port();
    config.broadcastPort = device.port();
    config.broadcastAddress = QHostAddress(QHostAddress::LocalHost);
    session = std::make_unique<ConsoleSession>(config, QStringList());
    session->create();
    EXPECT_EQ(session->recorder(), nullptr);
    EXPECT_EQ(session->link().devicePort(), 0);
    EXPECT_EQ(session->link().companionPort(), 0);
    QUdpSocket same;
    EXPECT_TRUE(same.bind(QHostAddress::AnyIPv4, config.devicePort)) << "the port stays free";

    session->state().SettxtUDP(StatusText('R', 1, 40));
    session->state().StoreNomePreparazione(QStringLiteral("Riproduzione"));
    session->state().SettxtUDP(StatusText('R', 2, 41));
    send(QStringLiteral("STOP"));
    session->link().Broadcast(QStringLiteral("WHO"));
    waitUntil([] { return false; }, 100ms); // time for a datagram that should not come
    EXPECT_TRUE(device.received().isEmpty());
    EXPECT_EQ(session->state().PhaseN(), 2) << "decoded as live messages are";
    session->close();
    session.reset();
    for (const char* sub : {"docs", "cwd", "exe"})
        EXPECT_TRUE(QDir(dir.filePath(QLatin1String(sub)))
                        .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)
                        .filter(QRegularExpression(QStringLiteral("\\.(log|sqlite)$|^Calidra$")))
                        .isEmpty())
            << sub;
}

} // namespace
