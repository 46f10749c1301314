// The real console and simulator with a stranger on the lab network and a local user: another
// address floods the device port with preparation names while the reactor speaks, and what the
// console writes to disk is looked at as another user of the computer would.
#include "LiveConsole.h"
#include "record/RecordReader.h"
#include "record/RecordSchema.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

quint16 FreeTcpPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QByteArray HttpGet(quint16 port, const QByteArray& target) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray reply;
    while (socket.waitForReadyRead(5000))
        reply += socket.readAll();
    return reply;
}

// The sample of `name` in a Prometheus text, or -1.
double Metric(const QByteArray& text, const QByteArray& name) {
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(name + ' '))
            return line.mid(name.size() + 1).toDouble();
    return -1;
}

unsigned Mode(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST(HostileLab, AStrangerNamesNothingAndTheFilesAreTheOwnersAlone) {
    LiveConsole live;
    const quint16 webPort = FreeTcpPort();
    live.setExtraSettings(QStringLiteral("[Web]\nPort=%1\nAddress=127.0.0.1\n"
                                         "[Mqtt]\nPassword=non-mostrare\n")
                              .arg(webPort));
    live.start();
    ASSERT_TRUE(LiveConsole::waitUntil(
        [&] { return live.readFile(live.devicesFile()).contains(QLatin1String("Reattore-Sim")); }));

    // 2,000 names from another address, a millisecond apart, while the reactor
    // speaks from its own.
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    constexpr int kFlood = 2000;
    QElapsedTimer flood;
    flood.start();
    for (int i = 0; i < kFlood; ++i) {
        stranger.writeDatagram("PREP=flood-" + QByteArray::number(i).rightJustified(5, '0') +
                                   "\r\n\x1b[2J",
                               QHostAddress::LocalHost, live.consolePort());
        if (i % 20 == 19)
            QThread::msleep(20); // the console's socket buffer is not what is measured
    }
    ASSERT_TRUE(LiveConsole::waitUntil([&] {
        return Metric(HttpGet(webPort, "/metrics"), "calidra_foreign_datagrams_dropped_total") >=
               kFlood;
    })) << HttpGet(webPort, "/metrics").toStdString();
    std::cout << "[ figure ] " << kFlood << " names from a stranger sent in " << flood.elapsed()
              << " ms: all dropped\n";

    // The operator's own preparation, through the companion program as a person would.
    const QString name = QStringLiteral("Lotto vero");
    live.companionSend("PREP=" + name.toLatin1());
    live.companionSend("D1=00600");
    live.companionSend("RUN");
    const QString calidra = QDir(live.documentsDir()).filePath(QStringLiteral("Calidra"));
    ASSERT_TRUE(LiveConsole::waitUntil(
        [&] { return !QDir(calidra + QLatin1Char('/') + name).entryList(QDir::Files).isEmpty(); }));
    const QString database = RecordSchema::DatabasePath(live.documentsDir());
    ASSERT_TRUE(LiveConsole::waitUntil([&] {
        RecordReader reader(database);
        return reader.isOpen() && reader.find(name).has_value();
    }));

    RecordReader reader(database);
    EXPECT_FALSE(reader.find(QStringLiteral("flood-00000")).has_value());
    EXPECT_FALSE(reader.find(QStringLiteral("flood-01999")).has_value());
    EXPECT_EQ(QDir(calidra).entryList({QStringLiteral("flood*")}, QDir::Dirs), QStringList());
    for (const QString& log : QDir(calidra + QLatin1Char('/') + name).entryList(QDir::Files))
        EXPECT_FALSE(live.readFile(calidra + QLatin1Char('/') + name + QLatin1Char('/') + log)
                         .contains(QLatin1String("flood")));

    // Everything the console made is its user's alone.
    QStringList files{live.devicesFile(), database};
    for (const char* journal : {"-wal", "-shm"})
        if (QFileInfo::exists(database + QLatin1String(journal)))
            files << database + QLatin1String(journal);
    QDirIterator logs(calidra, {QStringLiteral("*.log")}, QDir::Files,
                      QDirIterator::Subdirectories);
    while (logs.hasNext())
        files << logs.next();
    for (const QString& file : files)
        EXPECT_EQ(Mode(file), 0600u) << file.toStdString();
    for (const QString& folder : {calidra, calidra + QLatin1Char('/') + name})
        EXPECT_EQ(Mode(folder), 0700u) << folder.toStdString();

    // A calidra.ini every user can read, with a password in it: said at the start, never shown.
    const auto [code, errors] = live.runSecondConsole();
    EXPECT_NE(code, 0);
    EXPECT_TRUE(errors.contains(QLatin1String("leggibile da tutti gli utenti ma contiene "
                                              "Mqtt/Password")))
        << errors.toStdString();
    EXPECT_FALSE(errors.contains(QLatin1String("non-mostrare")));
}

} // namespace
