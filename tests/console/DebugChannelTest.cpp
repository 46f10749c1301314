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

// config.now fixes the clock so every stamp is predictable, and port 0 lets the channel bind any
// free port, which is read back through channel.port().
TEST(DebugChannelTest, DatagramsBecomeTimestampedLines) {
    QTemporaryDir dir;
    ConsoleConfig config;
    config.debugPort = 0;
    config.currentDir = dir.path();
    config.now = [] { return QDateTime(QDate(2024, 4, 4), QTime(14, 5, 9)); };
    DebugChannel channel(config);
    channel.open();
    EXPECT_EQ(QFileInfo(channel.fileName()).dir().path(), QDir(dir.path()).path());

    QUdpSocket device;
    // Five datagrams: the lone space is the keep-alive and is dropped, while "caf\xE9" carries a
    // byte outside ASCII, which the expected file shows written as a question mark.
    for (const QByteArray& datagram : {QByteArray("ABC"), QByteArray(" "), QByteArray("  "),
                                       QByteArray("caf\xE9"), QByteArray("end")})
        device.writeDatagram(datagram, QHostAddress(QHostAddress::LocalHost), channel.port());

    QFile file(channel.fileName());
    // Polls with a fresh QFile on each try because the channel writes as datagrams arrive; the
    // exact content is compared only once the last datagram, "end", shows up in the file.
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

} // namespace
