/*
 * Runs the console and the simulator as child processes on loopback for the end-to-end tests. The
 * constructor reserves every port and makes the temporary folders. start() then copies the console
 * beside a calidra.ini built from those same ports, launches the simulator and then the console.
 * Tests watch the files and the companion socket through waitUntil, which polls while processing
 * events. The destructor kills whatever is still running.
 */
#include "LiveConsole.h"

#include "tests/support/EndsWithTest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QThread>
#include <csignal>

// Each probe binds port 0 so the system picks a free port, reads its number and releases it when
// the probe socket goes out of scope.
LiveConsole::LiveConsole()
    : m_consolePort(freeUdpPort())
    , m_simPort(freeUdpPort())
    , m_debugPort(freeUdpPort())
    , m_companionIn(freeUdpPort())
    , m_companionOut(freeUdpPort())
    , m_httpPort(freeTcpPort()) {
    // Bound to the port that calidra.ini gives the console as CompanionOutPort, so this socket
    // receives what the console copies to the companion.
    m_companion.bind(QHostAddress(QHostAddress::LocalHost), m_companionOut);
    // "app" holds the executable, calidra.ini, Devices.json and firmware.bin, "work" is the
    // console's working directory for calidra.log and calidra.txt, and "home" becomes HOME.
    for (const char* sub : {"app", "work", "home"})
        QDir(m_root.path()).mkpath(QLatin1String(sub));
}

LiveConsole::~LiveConsole() {
    // Members are destroyed after this body, so waiting here ends both processes before m_root
    // deletes the folders they use.
    for (QProcess* process : {&m_console, &m_sim}) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

quint16 LiveConsole::freeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.localPort();
}

quint16 LiveConsole::freeTcpPort() {
    // Never the default port 80: a console run as root would really open it.
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.serverPort();
}

QString LiveConsole::appDir() const {
    return m_root.filePath(QStringLiteral("app"));
}

QString LiveConsole::workDir() const {
    return m_root.filePath(QStringLiteral("work"));
}

QString LiveConsole::documentsDir() const {
    return m_root.filePath(QStringLiteral("home/Documents"));
}

QString LiveConsole::debugFile() const {
    return QDir(workDir()).filePath(QStringLiteral("calidra.txt"));
}

QString LiveConsole::devicesFile() const {
    return QDir(appDir()).filePath(QStringLiteral("Devices.json"));
}

QString LiveConsole::fallbackLog() const {
    return QDir(workDir()).filePath(QStringLiteral("calidra.log"));
}

void LiveConsole::writeSettings() {
    QFile ini(QDir(appDir()).filePath(QStringLiteral("calidra.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[Network]\n"
                             "DevicePort=%1\nDeviceCommandPort=%2\nDebugPort=%3\n"
                             "CompanionInPort=%4\nCompanionOutPort=%5\nHttpPort=%6\n"
                             "BroadcastAddress=127.0.0.1\nBroadcastPort=%2\n"
                             "[Timing]\nWhoDelayMs=100\nWatchdogIntervalMs=200\n"
                             "DiscoveryStep1Ms=50\nDiscoveryStep2Ms=50\nDiscoveryStep3Ms=50\n"
                             "DiscoveryStep4Ms=200\nStartupDelayMs=100\n")
                  .arg(m_consolePort)
                  .arg(m_simPort)
                  .arg(m_debugPort)
                  .arg(m_companionIn)
                  .arg(m_companionOut)
                  .arg(m_httpPort)
                  .toLatin1());
    // Appended after the network and timing sections, so the extra text can only add sections
    // after them.
    ini.write(m_extraSettings.toUtf8());
}

void LiveConsole::start(const QStringList& consoleArguments) {
    const QString console = QDir(appDir()).filePath(QStringLiteral("calidra"));
    // The copy sits in the app folder beside the calidra.ini that writeSettings writes there.
    // QFile::copy does not overwrite an existing file.
    QFile::copy(QStringLiteral(CALIDRA_CONSOLE_BINARY), console);
    QFile::setPermissions(console, QFile::permissions(console) | QFile::ExeOwner);
    writeSettings();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = m_root.filePath(QStringLiteral("home"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    // The documents folder then follows from the temporary HOME, which is where documentsDir()
    // looks.
    env.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));

    m_sim.setProcessEnvironment(env);
    m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endsWithTest(m_sim);
    // The simulator starts first, so it is already listening when the console's discovery begins.
    // The fixed seed gives the same run every time.
    m_sim.start(QStringLiteral(CALIDRA_SIM_BINARY),
                {QStringLiteral("--port"), QString::number(m_simPort),
                 QStringLiteral("--console-port"), QString::number(m_consolePort),
                 QStringLiteral("--debug-port"), QString::number(m_debugPort),
                 QStringLiteral("--http-port"), QString::number(m_httpPort),
                 QStringLiteral("--rate"), QStringLiteral("10"), QStringLiteral("--time-scale"),
                 QStringLiteral("10"), QStringLiteral("--seed"), QStringLiteral("7")});
    m_sim.waitForStarted();

    // The environment changes only after the simulator has started, so only the console uses the X
    // display.
    if (!m_display.isEmpty()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), m_display);
    }
    m_console.setProcessEnvironment(env);
    m_console.setWorkingDirectory(workDir());
    m_console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endsWithTest(m_console);
    m_console.start(console, consoleArguments);
    m_console.waitForStarted();
}

// It gets the same environment, folder and settings as the running console, so it meets the same
// UDP port. A run that lasts past 20 s is killed and reported as -1 with no error text.
std::pair<int, QString> LiveConsole::runSecondConsole() {
    QProcess second;
    second.setProcessEnvironment(m_console.processEnvironment());
    second.setWorkingDirectory(workDir());
    endsWithTest(second);
    second.start(QDir(appDir()).filePath(QStringLiteral("calidra")), {});
    if (!second.waitForFinished(20000)) {
        second.kill();
        second.waitForFinished();
        return {-1, QString()};
    }
    return {second.exitCode(), QString::fromLocal8Bit(second.readAllStandardError())};
}

void LiveConsole::simCommand(const QString& line) {
    m_sim.write((line + QLatin1Char('\n')).toLatin1());
    m_sim.waitForBytesWritten(1000);
}

bool LiveConsole::consoleRunning() const {
    return m_console.state() == QProcess::Running;
}

int LiveConsole::waitForConsoleExit(std::chrono::milliseconds deadline) {
    // -2 means still running after the deadline, and -1 means a crash or a signal ended it.
    if (m_console.state() != QProcess::NotRunning &&
        !m_console.waitForFinished(static_cast<int>(deadline.count())))
        return -2;
    return m_console.exitStatus() == QProcess::NormalExit ? m_console.exitCode() : -1;
}

int LiveConsole::signalConsole(int signalNumber, std::chrono::milliseconds deadline) {
    // -1 also covers a console that had already stopped, so a caller cannot tell that case from a
    // signal death.
    if (m_console.state() != QProcess::Running)
        return -1;
    ::kill(static_cast<pid_t>(m_console.processId()), signalNumber);
    if (!m_console.waitForFinished(static_cast<int>(deadline.count())))
        return -1;
    return m_console.exitStatus() == QProcess::NormalExit ? m_console.exitCode() : -1;
}

QString LiveConsole::readFile(const QString& path) const {
    QFile file(path);
    // Latin-1 maps each byte to one character. A file that is missing yields an empty string, so a
    // waitUntil condition simply keeps waiting.
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

void LiveConsole::companionSend(const QByteArray& datagram) {
    QUdpSocket sender;
    sender.writeDatagram(datagram, QHostAddress(QHostAddress::LocalHost), m_companionIn);
}

QStringList LiveConsole::companionReceived() {
    // The list only grows: each call drains the pending datagrams onto it, and earlier messages
    // stay in it.
    while (m_companion.hasPendingDatagrams())
        m_companionSeen << QString::fromLatin1(m_companion.receiveDatagram().data());
    return m_companionSeen;
}

// The condition is checked about every 20 ms or more, with events processed between checks so
// socket and process state advance. With the default 20 s deadline, a condition that never holds
// returns false after roughly 20 s.
bool LiveConsole::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const QDeadlineTimer expiry(deadline);
    while (!done()) {
        if (expiry.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}
