// The real console with [Web] and [Mqtt] in its calidra.ini: it serves its status and says it is
// online; killed outright, the broker says for it that it is not.
#include "LanTestSupport.h"
#include "tests/support/EndsWithTest.h"

#include <QProcessEnvironment>
#include <csignal>

namespace {

using namespace std::chrono_literals;
using LanTest::waitUntil;

// Copies the console into a temporary app folder, writes calidra.ini beside it and runs it. The
// test waits for "true" on lab/e2e/online, checks the bearer token on /api/status, then sends
// SIGKILL and waits for "false" on the same topic.
TEST(LastWillTest, AKilledConsoleIsSaidOfflineByTheBroker) {
    LanTest::Broker broker;
    ASSERT_TRUE(broker.start());
    QTemporaryDir root;
    const QString app = root.filePath(QStringLiteral("app"));
    const QString home = root.filePath(QStringLiteral("home"));
    QDir().mkpath(app);
    QDir().mkpath(home);
    const QString console = QDir(app).filePath(QStringLiteral("calidra"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(CALIDRA_CONSOLE_BINARY), console));
    // Kept in a variable because the HTTP client below needs the same port; the other ports are
    // drawn inline.
    const quint16 webPort = LanTest::freeTcpPort();
    QFile ini(QDir(app).filePath(QStringLiteral("calidra.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[Network]\nDevicePort=%1\nDeviceCommandPort=9\nDebugPort=%2\n"
                             "CompanionInPort=%3\nCompanionOutPort=9\nHttpPort=%4\n"
                             "BroadcastAddress=127.0.0.1\nBroadcastPort=9\n"
                             "[Web]\nPort=%5\nAddress=127.0.0.1\nAccessToken=e2e\n"
                             "[Mqtt]\nHost=127.0.0.1\nPort=%6\nClientId=calidra-e2e\n"
                             "TopicPrefix=lab/e2e\n")
                  .arg(LanTest::freeTcpPort())
                  .arg(LanTest::freeTcpPort())
                  .arg(LanTest::freeTcpPort())
                  .arg(LanTest::freeTcpPort())
                  .arg(webPort)
                  .arg(broker.port())
                  .toLatin1());
    ini.close();

    // Subscribing before the console starts ensures its first online message is not missed.
    LanTest::Subscriber subscriber(broker.port(), "lab/e2e/#");
    ASSERT_TRUE(subscriber.waitSubscribed());
    QProcess process;
    // HOME and XDG_CONFIG_HOME point into the temporary tree, and the offscreen platform lets the
    // console run without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endsWithTest(process);
    process.start(console, {});
    ASSERT_TRUE(process.waitForStarted());

    LanTest::Subscriber::Message online;
    // Allows up to 30 s for the console to start and report that it is online.
    ASSERT_TRUE(subscriber.waitFor("lab/e2e/online", "true", &online, 30s));
    httplib::Client http("127.0.0.1", webPort);
    http.set_read_timeout(5, 0);
    const auto status = http.Get("/api/status", {{"Authorization", "Bearer e2e"}});
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    // The same request without the bearer token must be refused with 401.
    EXPECT_EQ(http.Get("/api/status")->status, 401);

    // Clearing first means the later "false" can only come from a message that arrives after the
    // kill.
    subscriber.clear();
    ::kill(pid_t(process.processId()), SIGKILL);
    // Waits up to ten seconds for the killed process to finish.
    ASSERT_TRUE(process.waitForFinished(10000));
    LanTest::Subscriber::Message will;
    // SIGKILL gives the console no chance to publish anything, so this "false" must come from the
    // broker; the wait allows up to 20 s.
    ASSERT_TRUE(subscriber.waitFor("lab/e2e/online", "false", &will, 20s));
}

} // namespace
