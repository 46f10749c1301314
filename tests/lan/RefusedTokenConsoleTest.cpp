// The real console with an access token its settings reader refuses: the page stays closed and
// the token is written nowhere.
#include "LanTestSupport.h"
#include "tests/support/EndsWithTest.h"

#include <QProcessEnvironment>

namespace {

using namespace std::chrono_literals;
using LanTest::waitUntil;

// Runs a copy of the console binary from a temporary directory, with a settings file holding an
// access token the reader refuses. It passes if the web port never accepts a connection and the
// output reports the refusal without any part of the token.
TEST(RefusedTokenConsoleTest, TheConsoleKeepsThePageClosedAndNeverPrintsTheToken) {
    QTemporaryDir root;
    const QString app = root.filePath(QStringLiteral("app"));
    const QString home = root.filePath(QStringLiteral("home"));
    QDir().mkpath(app);
    QDir().mkpath(home);
    const QString console = QDir(app).filePath(QStringLiteral("calidra"));
    // The copy and calidra.ini share the app directory, while the working directory and HOME are
    // the separate, empty home directory.
    ASSERT_TRUE(QFile::copy(QStringLiteral(CALIDRA_CONSOLE_BINARY), console));
    // These two ports are kept because they are probed later; the ports that are never probed get
    // fresh free ports inline.
    const quint16 webPort = LanTest::freeTcpPort();
    const quint16 firmwarePort = LanTest::freeTcpPort();
    const QByteArray token = "correct horse battery staple";
    QFile ini(QDir(app).filePath(QStringLiteral("calidra.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The %n markers are filled in argument order, so %4 gets firmwarePort and %5 gets webPort.
    // The token is appended as raw bytes after the Latin-1 conversion, ending the AccessToken
    // line.
    ini.write(QStringLiteral("[Network]\nDevicePort=%1\nDeviceCommandPort=9\nDebugPort=%2\n"
                             "CompanionInPort=%3\nCompanionOutPort=9\nHttpPort=%4\n"
                             "BroadcastAddress=127.0.0.1\nBroadcastPort=9\n"
                             "[Timing]\nStartupDelayMs=10\n"
                             "[Web]\nPort=%5\nAddress=127.0.0.1\nAccessToken=")
                  .arg(LanTest::freeTcpPort())
                  .arg(LanTest::freeTcpPort())
                  .arg(LanTest::freeTcpPort())
                  .arg(firmwarePort)
                  .arg(webPort)
                  .toLatin1() +
              token + "\n");
    ini.close();

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Per-user locations resolve inside the temporary tree rather than in the user's real home.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    // The offscreen platform lets Qt start without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home);
    endsWithTest(process);
    process.start(console, {QStringLiteral("serve")}); // any argument opens the firmware port
    ASSERT_TRUE(process.waitForStarted());

    // Up and through its start-up steps: the firmware port answers, and a while later the page
    // would have been opened.
    ASSERT_TRUE(waitUntil(
        [&] {
            // A fresh socket on each poll: the connection succeeds only once the console is
            // listening on firmwarePort.
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, firmwarePort);
            return probe.waitForConnected(100);
        },
        30s));
    // The pause lets the remaining start-up steps run past the point where the page would open, so
    // a closed web port is not just an early one.
    TestSupport::spinFor(2s);
    QTcpSocket page;
    page.connectToHost(QHostAddress::LocalHost, webPort);
    // Failing to connect within a second is what passes here.
    EXPECT_FALSE(page.waitForConnected(1000)) << "the page is open without its token";

    // Terminating first means both streams are read whole, after the process has ended.
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(20000));
    const QByteArray output = process.readAllStandardError() + process.readAllStandardOutput();
    EXPECT_TRUE(output.contains("Web/AccessToken: valore non valido (non mostrato)"))
        << output.data();
    // "horse" comes from the token, so its absence from both streams shows that no part of the
    // token was printed.
    EXPECT_FALSE(output.contains("horse")) << output.data();
}

} // namespace
