// The device port under load: bursts of every kind of datagram, then a marker that must arrive.
#include "tests/e2e/LiveConsole.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

namespace {

class BurstTest : public ::testing::Test {
protected:
    void SetUp() override {
        live.start();
        ASSERT_TRUE(LiveConsole::waitUntil([&] {
            return live.readFile(live.devicesFile()).contains(QLatin1String("Reattore-Sim"));
        }));
        ASSERT_TRUE(m_sender.bind(QHostAddress::LocalHost, 0));
    }

    void send(const QByteArray& datagram) {
        // Loopback can refuse for a moment when its queue is full: that datagram is simply lost.
        m_sender.writeDatagram(datagram, QHostAddress::LocalHost, live.consolePort());
    }

    // The marker is a device naming itself: it must reach the registry and the companion.
    void expectMarker(const QByteArray& name) {
        // Whatever the system queued is handled first (a marker sent into a full queue would be
        // dropped by the system, not by the console): wait until the console falls quiet.
        // The simulator goes on talking a few times a second, so "quiet" means its pace again.
        QElapsedTimer patience;
        patience.start();
        for (qsizetype seen = -100;
             live.companionReceived().size() - seen > 20 && patience.elapsed() < 30000;) {
            seen = live.companionReceived().size();
            LiveConsole::waitUntil([] { return false; }, std::chrono::milliseconds(300));
        }
        // On a loaded machine the system's queue may still be full when the marker leaves, and
        // the system drops it: it is sent again each second. A deaf port takes none of them.
        QElapsedTimer resend;
        EXPECT_TRUE(LiveConsole::waitUntil(
            [&] {
                if (!resend.isValid() || resend.hasExpired(1000)) {
                    send("$" + name);
                    resend.start();
                }
                return live.readFile(live.devicesFile()).contains(QString::fromLatin1(name));
            },
            std::chrono::seconds(10)))
            << "the device port went deaf: " << name.constData() << " never reached the registry";
        EXPECT_TRUE(live.consoleRunning());
    }

    LiveConsole live;
    QUdpSocket m_sender;
};

TEST_F(BurstTest, MixedHeadsAsFastAsTheyCanBeSentThenAMarker) {
    static const char* const kHeads[] = {"#", "@", ".", "$", "P", "PR", "PREP=", "W", ""};
    QRandomGenerator random(20261215);
    for (int i = 0; i < 20000; ++i) {
        QByteArray datagram(kHeads[random.bounded(int(std::size(kHeads)))]);
        const int length = random.bounded(300);
        for (int c = 0; c < length; ++c)
            datagram.append(char(random.bounded(32, 127)));
        // A settings reply opens the editor, which holds the device port until the operator
        // answers it: nobody answers here, so no datagram may look like one.
        if (datagram.startsWith('{'))
            datagram[0] = '#';
        send(datagram);
    }
    expectMarker("OK1");
}

TEST_F(BurstTest, SingleHeadStormsThenAMarker) {
    for (const char* head : {"$", "@", "."}) {
        SCOPED_TRACE(head);
        for (int i = 0; i < 5000; ++i)
            send(QByteArray(head) + QByteArray::number(i));
        expectMarker(QByteArray("OK_") + (head[0] == '$' ? "name" : head[0] == '@' ? "at" : "dot"));
    }
}

TEST_F(BurstTest, StatusFloodThenAMarker) {
    QElapsedTimer flood;
    flood.start();
    int i = 0;
    while (flood.elapsed() < 3000) {
        send(QStringLiteral("#R 1 %1 110.0 00600 H1 0000")
                 .arg(20.0 + (i++ % 9000) / 100.0, 5, 'f', 1)
                 .toLatin1());
    }
    expectMarker("OK2");
}

} // namespace
