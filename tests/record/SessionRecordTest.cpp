// The console's session records a run of the real simulator over loopback: the samples, the
// operator's commands, an alarm raised and cleared, the emergency banner shown and acknowledged,
// and how the run ended, read back from the file; and the record on a disk that fills up.
#include "app/ConsoleSession.h"
#include "tests/record/RecordTestSupport.h"
#include "tests/support/EndsWithTest.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QUdpSocket>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace std::chrono_literals;
using TestSupport::waitUntil;

namespace {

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
        const quint16 simPort = TestSupport::FreeUdpPort();
        m_simPort = simPort;
        const quint16 consolePort = TestSupport::FreeUdpPort();
        config.devicePort = consolePort;
        config.deviceCommandPort = simPort;
        config.broadcastPort = simPort;
        session = std::make_unique<ConsoleSession>(config, QStringList());
        session->create();
        session->show();
        session->startUp();
        endsWithTest(m_sim);
        ASSERT_TRUE(TestSupport::StartSimulator(m_sim, QStringLiteral(CALIDRA_SIM_BINARY), simPort,
                                                consolePort, 20));
        ASSERT_TRUE(waitUntil([&] { return !session->registry().deviceMap().isEmpty(); }, 10s));
    }

public:
    void simulator(const char* line) {
        m_sim.write(line);
        m_sim.write("\n");
    }
    // A command straight to the simulator, as if from another console.
    void tellSimulator(const QByteArray& command) {
        QUdpSocket socket;
        socket.writeDatagram(command, QHostAddress(QHostAddress::LocalHost), m_simPort);
    }

protected:
    void send(const QString& text) { session->SetMSGUscita(text, CommandOrigin::Operator); }
    void startARun(const QString& name) {
        session->state().StoreNomePreparazione(name);
        send(QStringLiteral("PREP=") + name);
        send(QStringLiteral("RUN"));
        ASSERT_TRUE(waitUntil([&] { return session->state().isRunning(); }, 10s));
    }

    QTemporaryDir dir;
    ConsoleConfig config;
    std::unique_ptr<ConsoleSession> session;
    QProcess m_sim;
    quint16 m_simPort = 0;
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
    // Ended at the stop itself; its acknowledgement and the clear of its bit belong to it.
    EXPECT_EQ(second->outcome, Outcome::EmergencyStopped);
    QStringList secondKinds;
    for (const EventRow& e : reader.events(second->id))
        secondKinds << e.kind;
    for (const QString& want : {EventKind::AlarmRaised, EventKind::EmergencyShown, EventKind::End,
                                EventKind::EmergencyAcknowledged, EventKind::AlarmCleared})
        EXPECT_TRUE(secondKinds.contains(want)) << want.toStdString();
    // The end phase's stop went under the device and the day.
    const auto days = reader.list(QStringLiteral("Reattore-Sim"));
    ASSERT_FALSE(days.isEmpty());
    EXPECT_EQ(days.front().kind, PreparationKind::Day);
}

TEST_F(SessionRecord, AReplaySessionOpensNoPortSendsNothingAndWritesNothing) {
    TestSupport::UdpPeer device;
    config.replay = true;
    config.devicePort = TestSupport::FreeUdpPort();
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

// How one physical run ends up in the record, driven through the session as the operator and the
// device drive it: the preparations of that name, the last one's outcome, and what its journal
// must hold in order.
struct RunCase {
    const char* name;
    QString preparation;
    std::function<void(class SessionRecord&)> drive;
    int records;     // preparations of that name
    QString outcome; // the last one's ("" still open)
    QStringList journal;
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionRuns : public SessionRecord, public ::testing::WithParamInterface<RunCase> {
public:
    using SessionRecord::session;
    using SessionRecord::simulator;
    void restart(bool killed) {
        if (!killed)
            session->close();
        session.reset(); // killed: nothing closes the open preparation
        session = std::make_unique<ConsoleSession>(config, QStringList());
        session->create();
        session->show();
        session->startUp();
    }
};

TEST_P(SessionRuns, OneRunIsOneRecordWithItsTrueOutcome) {
    const RunCase& c = GetParam();
    config.watchdogInterval = 150ms;
    startWithSimulator();
    send(QStringLiteral("D1=36000")); // ten minutes at the simulator's x60
    ASSERT_TRUE(waitUntil([&] { return session->state().Duration1() == QTime(10, 0); }, 10s));
    startARun(c.preparation);
    ASSERT_TRUE(waitUntil([&] { return session->preparations().preparationOpen(); }, 10s));
    c.drive(*this);
    if (session->recorder())
        session->recorder()->drain();

    RecordReader reader(RecordSchema::DatabasePath(config.documentsDir));
    QList<PreparationSummary> runs;
    for (const PreparationSummary& p : reader.list())
        if (p.kind == PreparationKind::Named)
            runs << p;
    ASSERT_EQ(runs.size(), c.records);
    const PreparationSummary& last = runs.front(); // newest first
    EXPECT_EQ(last.name, c.preparation);
    EXPECT_EQ(last.outcome, c.outcome);
    QStringList kinds;
    for (const EventRow& e : reader.events(last.id))
        kinds << (e.kind + QLatin1Char(' ') + e.detail + QLatin1Char(' ') + e.origin).trimmed();
    qsizetype at = 0;
    for (const QString& want : c.journal) {
        at = kinds.indexOf(want, at);
        ASSERT_GE(at, 0) << want.toStdString() << " in order among "
                         << kinds.join(QStringLiteral(" | ")).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SessionRuns,
    ::testing::Values(
        // The operator stops and confirms: the name is cleared, then "STOP" leaves.
        RunCase{"StopClickedAndConfirmed",
                QStringLiteral("Lotto 7"),
                [](SessionRecord& t) {
                    auto& s = static_cast<SessionRuns&>(t);
                    OperatorCommands::Prompts prompts;
                    prompts.confirm = [](const QString&) { return 1; };
                    s.session->commands().setPrompts(prompts);
                    s.session->commands().SwitchOff();
                    ASSERT_TRUE(waitUntil([&] { return !s.session->state().isRunning(); }, 10s));
                },
                1,
                Outcome::Stopped,
                {QStringLiteral("start Lotto 7"), QStringLiteral("command STOP operator"),
                 QStringLiteral("end stopped")}},
        RunCase{"LinkLostAndBackWhileRunning",
                QStringLiteral("Lotto 8"),
                [](SessionRecord& t) {
                    auto& s = static_cast<SessionRuns&>(t);
                    s.simulator("silence 1");
                    ASSERT_TRUE(
                        waitUntil([&] { return s.session->liveness().IncCheckAlive() >= 2; }, 10s));
                    ASSERT_TRUE(
                        waitUntil([&] { return s.session->liveness().IncCheckAlive() == 0; }, 10s));
                    TestSupport::spinFor(300ms);
                    EXPECT_TRUE(s.session->preparations().preparationOpen());
                    s.session->SetMSGUscita(QStringLiteral("STOP"), CommandOrigin::Operator);
                },
                1,
                Outcome::Stopped,
                {QStringLiteral("start Lotto 8"), QStringLiteral("link_lost"),
                 QStringLiteral("link_back"), QStringLiteral("end stopped")}},
        // The device's echo of a name it cannot hold ("?" for each letter outside ASCII).
        RunCase{"NameEchoedInTheDevicesForm",
                QStringLiteral("Sintesi è 7° µL"),
                [](SessionRecord& t) {
                    auto& s = static_cast<SessionRuns&>(t);
                    ASSERT_TRUE(waitUntil(
                        [&] { return s.session->state().NomePreparazione().contains(u'?'); }, 10s));
                    s.session->SetMSGUscita(QStringLiteral("STOP"), CommandOrigin::Operator);
                },
                1,
                Outcome::Stopped,
                {QStringLiteral("start Sintesi è 7° µL"), QStringLiteral("end stopped")}},
        // A console killed while the device runs: the next one goes on with the same record.
        RunCase{"ConsoleKilledThenTheDeviceHeardRunning",
                QStringLiteral("Lotto 9"),
                [](SessionRecord& t) {
                    auto& s = static_cast<SessionRuns&>(t);
                    TestSupport::spinFor(300ms);
                    s.restart(true);
                    ASSERT_TRUE(waitUntil(
                        [&] { return s.session->preparations().preparationOpen(); }, 10s));
                    EXPECT_EQ(s.session->state().NomePreparazione(), QStringLiteral("Lotto 9"));
                    s.session->SetMSGUscita(QStringLiteral("STOP"), CommandOrigin::Operator);
                },
                1,
                Outcome::Stopped,
                {QStringLiteral("start Lotto 9"), QStringLiteral("console_restarted"),
                 QStringLiteral("end stopped")}},
        RunCase{"ConsoleKilledThenTheDeviceHeardIdle",
                QStringLiteral("Lotto 10"),
                [](SessionRecord& t) {
                    auto& s = static_cast<SessionRuns&>(t);
                    TestSupport::spinFor(300ms);
                    s.session.reset(); // killed: its preparation stays open in the file
                    s.tellSimulator("STOP");
                    TestSupport::spinFor(300ms);
                    s.restart(true);
                    ASSERT_TRUE(waitUntil([&] { return s.session->state().PhaseN() == 0; }, 10s));
                    TestSupport::spinFor(200ms);
                    EXPECT_FALSE(s.session->preparations().preparationOpen());
                },
                1,
                Outcome::Interrupted,
                {QStringLiteral("start Lotto 10"), QStringLiteral("end interrupted")}}),
    [](const auto& info) { return std::string(info.param.name); });

// A small file system of its own (tmpfs) mounted on a folder, and a file that takes up every byte
// left on it: the disk is full until the file is removed. Mounting needs CAP_SYS_ADMIN (root, or
// a container that grants it); without it the test is skipped.
class SmallDisk final {
public:
    SmallDisk(const QString& folder, const char* size)
        : m_folder(QFile::encodeName(folder)) {
        const QByteArray options = QByteArrayLiteral("size=") + size;
        if (::mount("tmpfs", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData()) == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallDisk() {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }

    // Writes until the file system says it is full; false if it never does.
    bool fill() {
        const QByteArray path = m_folder + "/filler";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        ssize_t written = 0;
        do
            written = ::write(fd, block.constData(), size_t(block.size()));
        while (written > 0);
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }
    bool makeRoom() { return ::unlink((m_folder + "/filler").constData()) == 0; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    QString m_error;
};

TEST_F(SessionRecord, AFullDiskIsSaidOnceTheConsoleGoesOnAndTheRecordResumes) {
    // Room for the record's file and its journal (SQLite's WAL grows to about 4 MiB before it
    // starts again), so only the filler makes the disk full.
    SmallDisk disk(config.documentsDir, "8m");
    if (!disk.mounted())
        GTEST_SKIP() << "runs as root only (or with CAP_SYS_ADMIN): a small tmpfs to fill could "
                        "not be mounted here: "
                     << disk.error().toStdString();
    TestSupport::RecordingLogSink operatorLog;
    startWithSimulator();
    session->log().setSink(&operatorLog);
    send(QStringLiteral("D1=36000")); // ten minutes at the simulator's ×60
    ASSERT_TRUE(waitUntil([&] { return session->state().Duration1() == QTime(10, 0); }, 10s));
    const QString name = QStringLiteral("Lotto su disco pieno");
    startARun(name);
    const QString path = RecordSchema::DatabasePath(config.documentsDir);
    auto recorded = [&] {
        RecordReader reader(path);
        const auto run = reader.find(name);
        return run ? run->sampleCount : 0;
    };
    ASSERT_TRUE(waitUntil([&] { return recorded() > 0; }, 10s));

    const QString notWritable = QStringLiteral("Registro delle preparazioni non scrivibile: ");
    auto linesStarting = [&](const QString& prefix) {
        return operatorLog.messages().filter(
            QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(prefix)));
    };
    ASSERT_TRUE(disk.fill());
    const qint64 filled = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(waitUntil([&] { return !linesStarting(notWritable).isEmpty(); }, 30s))
        << operatorLog.messages().join(QLatin1Char('|')).toStdString();
    const qint64 failedWhenSaid = session->recorder()->writeFailures();

    // The console goes on: it still decodes the device and its commands still leave.
    const qint32 before = session->state().TimeToEnd();
    send(QStringLiteral("D2=00900"));
    EXPECT_TRUE(waitUntil([&] { return session->state().Duration2() == QTime(0, 15); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return session->state().TimeToEnd() != before; }, 10s));
    // The writer tries again with every batch: however slowly this machine runs, it has failed
    // many times more before the lines are counted.
    EXPECT_TRUE(waitUntil(
        [&] { return session->recorder()->writeFailures() >= failedWhenSaid + 20; }, 60s));
    TestSupport::spinFor(200ms); // the lines of those attempts reach the operator log
    EXPECT_EQ(linesStarting(notWritable).size(), 1)
        << operatorLog.messages().join(QLatin1Char('|')).toStdString();

    ASSERT_TRUE(disk.makeRoom());
    const qint64 fullMs = QDateTime::currentMSecsSinceEpoch() - filled;
    const QString writable = QStringLiteral("Registro delle preparazioni di nuovo scrivibile");
    ASSERT_TRUE(waitUntil([&] { return !linesStarting(writable).isEmpty(); }, 10s));
    EXPECT_EQ(linesStarting(writable), QStringList{writable}) << "nothing had to be dropped";
    const qint64 resumed = QDateTime::currentMSecsSinceEpoch();
    const qint32 atResume = session->state().TimeToEnd();
    ASSERT_TRUE(waitUntil([&] { return session->state().TimeToEnd() != atResume; }, 10s));
    TestSupport::spinFor(300ms);
    session->recorder()->drain();

    // What came while the disk was full waited in memory: the run is whole, without a gap, and
    // goes on after the disk had room again.
    RecordReader reader(path);
    const auto run = reader.find(name);
    ASSERT_TRUE(run);
    const auto samples = reader.samples(run->id, false);
    ASSERT_GE(samples.size(), 20u);
    qint64 widestGap = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        widestGap = std::max(widestGap, samples[i].timeMs - samples[i - 1].timeMs);
    // The simulator sends 20 a second. Lost while the disk was full, they would leave a gap of
    // about that time; a loaded machine may hold the console up for a moment, never that long.
    EXPECT_LT(widestGap, std::max<qint64>(1000, fullMs * 3 / 4))
        << "the disk was full for " << fullMs << " ms";
    EXPECT_GT(samples.back().timeMs, resumed);
    EXPECT_EQ(run->sampleCount, qint64(samples.size()));
    session.reset(); // the last writes land on the small disk, before it goes
}

} // namespace
