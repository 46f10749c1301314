// The device's debug stream: time-stamped lines in a file named after the executable.
#include "diagnostics/DebugChannel.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace {

TEST(DebugChannelTest, DatagramsBecomeTimestampedLines) {
    QTemporaryDir dir;
    ConsoleConfig config;
    config.debugPort = 0;
    config.currentDir = dir.path();
    config.now = [] { return QDateTime(QDate(2024, 4, 4), QTime(14, 5, 9)); };
    DebugChannel channel(
        config, [](const QHostAddress&) { return true; }, [](const QString&) {});
    channel.open();
    EXPECT_EQ(QFileInfo(channel.fileName()).dir().path(), QDir(dir.path()).path());

    QUdpSocket device;
    for (const QByteArray& datagram : {QByteArray("ABC"), QByteArray(" "), QByteArray("  "),
                                       QByteArray("caf\xE9"), QByteArray("end")})
        device.writeDatagram(datagram, QHostAddress(QHostAddress::LocalHost), channel.port());

    QFile file(channel.fileName());
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        QFile probe(channel.fileName());
        return probe.open(QIODevice::ReadOnly) && probe.readAll().contains("end");
    }));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A lone space is the device's keep-alive and is not written; two spaces are.
    EXPECT_EQ(file.readAll(), QByteArray("2024-04-04 14:05:09 ABC\r\n"
                                         "2024-04-04 14:05:09   \r\n"
                                         "2024-04-04 14:05:09 caf?\r\n"
                                         "2024-04-04 14:05:09 end\r\n"));
}

// Only the device may write the debug file: a stranger flooding the port must not fill the disk.
TEST(DebugChannelTest, DatagramsFromAnyoneButTheDeviceAreDropped) {
    QTemporaryDir dir;
    ConsoleConfig config;
    config.debugPort = 0;
    config.currentDir = dir.path();
    config.now = [] { return QDateTime(QDate(2024, 4, 4), QTime(14, 5, 9)); };
    const QHostAddress device(QStringLiteral("127.0.0.1"));
    DebugChannel channel(
        config, [&](const QHostAddress& sender) { return sender == device; },
        [](const QString&) {});
    channel.open();

    TestSupport::UdpPeer stranger(QHostAddress(QStringLiteral("127.0.0.2")));
    TestSupport::UdpPeer fromDevice(device);
    ASSERT_TRUE(stranger.isBound());
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(stranger.send("stranger", channel.port()));
    ASSERT_TRUE(fromDevice.send("device", channel.port()));

    ASSERT_TRUE(TestSupport::waitUntil([&] {
        QFile probe(channel.fileName());
        return probe.open(QIODevice::ReadOnly) && probe.readAll().contains("device");
    }));
    QFile file(channel.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("2024-04-04 14:05:09 device\r\n"));
}

// A file that stops taking lines (a full disk, a folder gone) is said once, not once a datagram,
// and said again when it takes lines once more.
TEST(DebugChannelTest, AnUnwritableFileIsReportedOncePerChange) {
    QTemporaryDir dir;
    ConsoleConfig config;
    config.debugPort = 0;
    config.currentDir = dir.filePath(QStringLiteral("missing"));
    QStringList logged;
    DebugChannel channel(
        config, [](const QHostAddress&) { return true; },
        [&](const QString& line) { logged << line; });

    for (int i = 0; i < 5; ++i)
        channel.Log2NewFile(QStringLiteral("lost"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(
        logged.first().startsWith(QStringLiteral("Impossibile scrivere il file di debug: ")))
        << logged.first().toStdString();

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("missing")));
    channel.Log2NewFile(QStringLiteral("kept"));
    channel.Log2NewFile(QStringLiteral("kept"));
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged.last().startsWith(QStringLiteral("File di debug di nuovo scrivibile: ")));
}

} // namespace
