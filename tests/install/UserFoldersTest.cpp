#include "tests/support/EndsWithTest.h"
#include "tests/support/ReadOnlyFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

quint16 FreeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.localPort();
}

quint16 FreeTcpPort() {
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.serverPort();
}

// The real console started with its home and XDG folders in a temporary folder, left to start
// up and search for its device, and closed as a session manager closes it. What it wrote there is
// looked at afterwards: every folder it made holds a file.
class UserFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        for (const QString& sub : kOwnFolders)
            ASSERT_TRUE(QDir(m_root.path()).mkpath(sub));
        ASSERT_TRUE(QFile::copy(QStringLiteral(CALIDRA_CONSOLE_BINARY), console()));
        ASSERT_TRUE(
            QFile::setPermissions(console(), QFile::permissions(console()) | QFile::ExeOwner));
        ASSERT_TRUE(m_broadcasts.bind(QHostAddress(QHostAddress::LocalHost), 0));
    }

    QString path(const char* relative) const { return m_root.filePath(QLatin1String(relative)); }
    QString console() const { return path("app/calidra"); }

    // Ports of the test's own; the discovery's broadcasts come to the test's socket.
    void writeSettings(const QString& folder) {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile ini(QDir(folder).filePath(QStringLiteral("calidra.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Network]\nDevicePort=%1\nDeviceCommandPort=%2\nDebugPort=%3\n"
                                 "CompanionInPort=%4\nCompanionOutPort=%5\nHttpPort=%6\n"
                                 "BroadcastAddress=127.0.0.1\nBroadcastPort=%7\n"
                                 "[Timing]\nWhoDelayMs=100\nWatchdogIntervalMs=200\n"
                                 "DiscoveryStep1Ms=50\nDiscoveryStep2Ms=50\n"
                                 "DiscoveryStep3Ms=50\nDiscoveryStep4Ms=200\nStartupDelayMs=100\n")
                      .arg(FreeUdpPort())
                      .arg(FreeUdpPort())
                      .arg(FreeUdpPort())
                      .arg(FreeUdpPort())
                      .arg(FreeUdpPort())
                      .arg(FreeTcpPort())
                      .arg(m_broadcasts.localPort())
                      .toLatin1());
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = path("home");
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
        env.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        return env;
    }

    // Starts the console, waits for its search for a device (start-up done), ends it with SIGTERM.
    void runConsole() {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(path("work"));
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        endsWithTest(process);
        process.start(console(), {});
        ASSERT_TRUE(process.waitForStarted(10000));
        bool searched = false;
        for (int i = 0; i < 60 && !searched && process.state() == QProcess::Running; ++i)
            searched = m_broadcasts.waitForReadyRead(1000);
        EXPECT_TRUE(searched) << "the console never searched for its device";
        ::kill(pid_t(process.processId()), SIGTERM);
        const bool ended = process.waitForFinished(30000);
        if (!ended) {
            process.kill();
            process.waitForFinished();
        }
        ASSERT_TRUE(ended) << "the console did not end on SIGTERM";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }

    // Every folder below the home, the working folder and the executable's folder that holds
    // nothing; and, to say what was there, every file.
    // What the test made itself, empty or not.
    inline static const QStringList kOwnFolders{QStringLiteral("app"), QStringLiteral("home"),
                                                QStringLiteral("work")};

    void expectNoEmptyFolder() const {
        QStringList empty;
        QStringList files;
        QDirIterator it(m_root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        const QDir root(m_root.path());
        while (it.hasNext()) {
            const QString entry = it.next();
            const QFileInfo info = it.fileInfo();
            const QString relative = root.relativeFilePath(entry);
            if (!info.isDir())
                files << relative;
            else if (!kOwnFolders.contains(relative) &&
                     QDir(entry).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                empty << relative;
        }
        EXPECT_TRUE(empty.isEmpty())
            << "empty: " << empty.join(QStringLiteral(", ")).toStdString()
            << "\nfiles: " << files.join(QStringLiteral(", ")).toStdString();
    }

    QTemporaryDir m_root;
    QUdpSocket m_broadcasts;
};

// A portable folder the user may write: the settings beside the executable.
TEST_F(UserFoldersTest, APortableConsoleLeavesNoEmptyFolder) {
    writeSettings(path("app"));
    runConsole();
    expectNoEmptyFolder();
    EXPECT_FALSE(QFileInfo::exists(path("home/.config/Ostrani/Calidra")));
    // The install path record, kept for the lab's other tools.
    const QSettings record(path("home/.config/Ostrani/Calidra.conf"), QSettings::IniFormat);
    EXPECT_EQ(record.value(QStringLiteral("pathEXE")).toString(), path("app") + QLatin1Char('/'));
}

// Installed, as the package lays it out: the executable's folder cannot be written, so the
// settings, the registry and the firmware image belong in the user's own folders, made only for a
// file that goes there.
TEST_F(UserFoldersTest, AnInstalledConsoleLeavesNoEmptyFolder) {
    const ReadOnlyFolder readOnly(path("app"));
    if (!readOnly.made())
        GTEST_SKIP() << "the executable's folder could not be made read-only here (a user: its "
                        "mode; root: a read-only bind mount, which needs CAP_SYS_ADMIN): "
                     << readOnly.error().toStdString();
    // Without settings of its own: a replay opens no port, so the defaults do no harm. With no
    // record there is nothing to replay, and nothing is left behind.
    QProcess replay;
    replay.setProcessEnvironment(environment());
    replay.setWorkingDirectory(path("work"));
    endsWithTest(replay);
    replay.start(console(), {QStringLiteral("--replay"), QStringLiteral("Lotto 7")});
    ASSERT_TRUE(replay.waitForFinished(30000));
    EXPECT_NE(replay.exitCode(), 0) << "no record, no preparation to replay";
    expectNoEmptyFolder();
    EXPECT_FALSE(QFileInfo::exists(path("home/.config/Ostrani/Calidra")));

    writeSettings(path("home/.config/Ostrani/Calidra"));
    runConsole();
    expectNoEmptyFolder();
    EXPECT_FALSE(QFileInfo::exists(path("home/.local/share/Ostrani")))
        << "no firmware image was asked for";
}

} // namespace
