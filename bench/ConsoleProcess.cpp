/*
 * Prepares a copy of the console binary in a directory tree of its own, with its own home, runtime
 * and working directories, free loopback ports, and two bound UDP sockets that receive what the
 * console sends to its device and companion. start writes the ini, sets the environment and
 * launches the copy. The other methods read what the console leaves behind: its log, scanned
 * incrementally for status and parameter records, its Devices.json, its standard error and its
 * processor time from /proc. The destructor kills a console still running.
 */
#include "bench/ConsoleProcess.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

ConsoleProcess::ConsoleProcess(const QString& binary, const QString& parentDir)
    : m_root(QDir(parentDir).filePath(QStringLiteral("calidra-ingest-XXXXXX")))
    , m_devicePort(FreeUdpPort())
    , m_debugPort(FreeUdpPort())
    , m_httpPort(FreeTcpPort())
    , m_companionInPort(FreeUdpPort()) {
    // app holds the binary and its ini, work is the working directory and the log's place, home
    // and runtime back the environment set in start.
    for (const char* sub : {"app", "work", "home", "runtime"})
        QDir(m_root.path()).mkpath(QLatin1String(sub));
    // Owner-only, as the XDG specification requires of XDG_RUNTIME_DIR.
    QFile::setPermissions(m_root.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Port 0 lets the system choose; writeSettings reads the chosen ports back through localPort
    // and tells the console to send there.
    m_deviceSink.bind(QHostAddress(QHostAddress::LocalHost), 0);
    m_companionSink.bind(QHostAddress(QHostAddress::LocalHost), 0);
    // The console runs from app/, beside the calidra.ini that writeSettings writes there.
    const QString copy = m_root.filePath(QStringLiteral("app/calidra"));
    QFile::copy(binary, copy);
    QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner);
    m_log.setFileName(m_root.filePath(QStringLiteral("work/calidra.log")));
}

ConsoleProcess::~ConsoleProcess() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Rewritten on each start: the network and timing section, then the extras set with
// setExtraSettings, then those passed to start. DeviceCommandPort and BroadcastPort both name the
// device socket, so commands and broadcasts arrive there together; CompanionOutPort takes an
// explicitly set port when it is nonzero, else the companion socket's.
void ConsoleProcess::writeSettings(const QString& extraSettings) {
    QFile ini(m_root.filePath(QStringLiteral("app/calidra.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[Network]\n"
                             "DevicePort=%1\nDeviceCommandPort=%2\nDebugPort=%3\n"
                             "CompanionInPort=%4\nCompanionOutPort=%5\n"
                             "BroadcastAddress=127.0.0.1\nBroadcastPort=%2\nHttpPort=%6\n"
                             "[Timing]\nStartupDelayMs=100\n")
                  .arg(m_devicePort)
                  .arg(m_deviceSink.localPort())
                  .arg(m_debugPort)
                  .arg(m_companionInPort)
                  .arg(m_companionOutPort != 0 ? m_companionOutPort : m_companionSink.localPort())
                  .arg(m_httpPort)
                  .toLatin1());
    ini.write(m_extraSettings);
    ini.write(extraSettings.toLatin1());
}

bool ConsoleProcess::start(const QString& display, const QString& extraSettings) {
    writeSettings(extraSettings);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = m_root.filePath(QStringLiteral("home"));
    // HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR point into the tree and XDG_DOCUMENTS_DIR is
    // removed, so the console's settings and files land there rather than in the user's.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("runtime")));
    // An empty display selects Qt's offscreen platform, which needs no X server; otherwise xcb on
    // that display.
    if (display.isEmpty()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
    }
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(m_root.filePath(QStringLiteral("work")));
    // Under a flood the console may warn per datagram: kept in a file, never on this terminal.
    m_process.setStandardOutputFile(m_root.filePath(QStringLiteral("console.out")));
    m_process.setStandardErrorFile(m_root.filePath(QStringLiteral("console.err")));
    // A benchmark stopped half way (Ctrl-C, a timeout, a closed pipe) takes its console along.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start(m_root.filePath(QStringLiteral("app/calidra")), {});
    // True when the process has started within 10 s; whether the console is ready is left to the
    // caller.
    return m_process.waitForStarted(10000);
}

bool ConsoleProcess::running() const {
    return m_process.state() == QProcess::Running;
}

// The file stays open, so each call reads only what was appended since the last one; m_partialLine
// carries an unfinished last line over to the next call.
void ConsoleProcess::scanLog() {
    if (!m_log.isOpen() && !m_log.open(QIODevice::ReadOnly))
        return; // not written yet
    const QByteArray fresh = m_log.readAll();
    if (fresh.isEmpty())
        return;
    QByteArray text = m_partialLine + fresh;
    // One past the last newline, or 0 when there is none, in which case all the text waits in
    // m_partialLine.
    const qsizetype end = text.lastIndexOf('\n') + 1;
    m_partialLine = text.mid(end); // the console may be half way through a line
    text.truncate(end);
    for (qsizetype at = 0; at < text.size();) {
        qsizetype next = text.indexOf('\n', at);
        if (next < 0)
            next = text.size();
        // A record is a line of at least 7 characters starting with 'R' and with '=' fifth; its
        // sixth character tells the kind, '#' for status and '@' for parameters, so "R123=#..."
        // counts one status.
        if (next - at > 6 && text.at(at) == 'R' && text.at(at + 4) == '=') {
            m_status += text.at(at + 5) == '#';
            m_parameters += text.at(at + 5) == '@';
        }
        at = next + 1;
    }
}

quint64 ConsoleProcess::recordedStatus() {
    scanLog();
    return m_status;
}

quint64 ConsoleProcess::recordedParameters() {
    scanLog();
    return m_parameters;
}

quint64 ConsoleProcess::settleRecorded(std::chrono::milliseconds quiet,
                                       std::chrono::milliseconds deadline) {
    using Clock = std::chrono::steady_clock;
    // Unlike waiting for a quiet interval alone, this gives up at the deadline and returns the
    // last count seen.
    const auto giveUp = Clock::now() + deadline;
    quint64 seen = recordedStatus();
    while (Clock::now() < giveUp) {
        QThread::msleep(quint64(quiet.count()));
        const quint64 now = recordedStatus();
        if (now == seen)
            break;
        seen = now;
    }
    return seen;
}

QString ConsoleProcess::devicesJson() const {
    QFile file(m_root.filePath(QStringLiteral("app/Devices.json")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

double ConsoleProcess::cpuSeconds() const {
    // processId is 0 when no process runs; /proc/0/stat does not exist, so 0 is returned.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // Fields 14 and 15, counted after the command name, which may hold spaces.
    const QByteArray line = stat.readAll();
    // The text after ") " starts at field 3, so fields 14 and 15 are at indexes 11 and 12.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    // Clock ticks become seconds: 250 ticks at 100 per second are 2.5 s.
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

QString ConsoleProcess::errorHead(int lines) const {
    QFile file(m_root.filePath(QStringLiteral("console.err")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QStringList head;
    // Skipped lines do not count towards `lines`; the rest are joined with " | " to fit one report
    // line.
    while (head.size() < lines && !file.atEnd()) {
        const QString line = QString::fromLocal8Bit(file.readLine()).trimmed();
        // The offscreen platform says this of every window; it tells nothing about the console.
        if (!line.contains(QLatin1String("does not support propagateSizeHints")))
            head << line;
    }
    return head.join(QStringLiteral(" | "));
}
