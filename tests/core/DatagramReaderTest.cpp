// The thread that only reads a port: what a full ring drops and what it never drops, and an owner
// busy for a long moment losing nothing the ring can hold.
#include "core/DatagramReader.h"

#include "core/UdpListener.h"
#include "tests/support/TestSupport.h"

#include <QUdpSocket>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

using TestSupport::UdpPeer;
using TestSupport::waitUntil;
using namespace std::chrono_literals;

namespace {

QByteArray Numbered(int i) {
    return QByteArray("#") + QByteArray::number(i);
}

// A port bound on loopback, its descriptor handed to a reader, as the listener does.
struct BoundPort {
    BoundPort() {
        socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
        port = socket.localPort();
        descriptor = ::fcntl(int(socket.socketDescriptor()), F_DUPFD_CLOEXEC, 0);
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
        socket.close();
    }
    QUdpSocket socket;
    quint16 port = 0;
    int descriptor = -1;
};

std::vector<QByteArray> TakeAll(DatagramReader& reader) {
    std::vector<ReceivedDatagram> taken;
    reader.take(taken, 1'000'000);
    std::vector<QByteArray> bytes;
    for (const ReceivedDatagram& d : taken)
        bytes.push_back(d.bytes);
    return bytes;
}

// The owner takes nothing while a flood fills the ring: the oldest stay in order, the middle ones
// are dropped and counted, and the newest status and the newest other message are held back and
// handed over, in their order, once the owner makes room.
TEST(DatagramReader, AFullRingDropsTheMiddleAndKeepsTheNewestOfEachKind) {
    BoundPort port;
    constexpr std::size_t kCapacity = 8;
    DatagramReader reader(port.descriptor, kCapacity);
    UdpPeer device;
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(device.send(Numbered(i), port.port));
    ASSERT_TRUE(device.send("$NAME", port.port));
    for (int i = 60; i < 70; ++i)
        ASSERT_TRUE(device.send(Numbered(i), port.port));
    // 70 statuses: 8 in the ring, the newest held, the rest dropped; the name held.
    ASSERT_TRUE(waitUntil([&] { return reader.dropped() == 61; })) << reader.dropped();

    std::vector<QByteArray> expected;
    for (int i = 0; i < int(kCapacity); ++i)
        expected.push_back(Numbered(i));
    EXPECT_EQ(TakeAll(reader), expected);
    std::vector<QByteArray> rest;
    ASSERT_TRUE(waitUntil([&] {
        for (QByteArray& d : TakeAll(reader))
            rest.push_back(std::move(d));
        return rest.size() >= 2;
    }));
    EXPECT_EQ(rest, (std::vector<QByteArray>{"$NAME", Numbered(69)}));
    EXPECT_EQ(reader.dropped(), 61u);

    // Room again: nothing more is dropped, and the sender and time come with each datagram.
    ASSERT_TRUE(device.send(Numbered(70), port.port));
    std::vector<ReceivedDatagram> taken;
    ASSERT_TRUE(waitUntil([&] { return reader.take(taken, 10) > 0; }));
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].bytes, Numbered(70));
    EXPECT_EQ(QHostAddress(taken[0].senderIpv4), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(taken[0].senderPort, device.port());
    EXPECT_GT(taken[0].receivedAtMs, 0);
    EXPECT_EQ(reader.dropped(), 61u);
}

TEST(DatagramReader, TheOwnerIsWokenWhenDatagramsWaitAndTakesAtMostWhatItAsks) {
    BoundPort port;
    DatagramReader reader(port.descriptor);
    UdpPeer device;
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(device.send(Numbered(i), port.port));
    const auto readable = [&] {
        pollfd watched{reader.wakeDescriptor(), POLLIN, 0};
        return ::poll(&watched, 1, 0) == 1;
    };
    std::vector<ReceivedDatagram> taken;
    ASSERT_TRUE(waitUntil([&] {
        if (readable())
            reader.take(taken, 4);
        return taken.size() == 10;
    })) << taken.size();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(taken[std::size_t(i)].bytes, Numbered(i));
    EXPECT_FALSE(readable()) << "emptied: nothing to wake the owner for";
}

// An owner busy far longer than the system's buffer lasts (a long paint, a slow disk): the reader
// goes on reading, and the owner gets every datagram afterwards, in order.
TEST(UdpListenerReader, AnOwnerBusyForAMomentLosesNothingTheRingHolds) {
    std::vector<QByteArray> seen;
    UdpPeer device;
    UdpListener* port = nullptr;
    constexpr int kCount = 12000;
    UdpListener listener([&](const QByteArray& d, const QHostAddress&, quint16) {
        seen.push_back(d);
        if (d == Numbered(0)) {
            for (int i = 1; i < kCount; ++i)
                device.send(Numbered(i), port->port());
            std::this_thread::sleep_for(200ms); // busy, not turning the event loop
        }
    });
    port = &listener;
    listener.listen(0, QAbstractSocket::DontShareAddress);
    ASSERT_TRUE(device.send(Numbered(0), listener.port()));
    ASSERT_TRUE(waitUntil([&] { return seen.size() == std::size_t(kCount); }, 20s)) << seen.size();
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(seen[std::size_t(i)], Numbered(i));
    EXPECT_EQ(listener.dropped(), 0u);
}

// An owner that cannot keep up at all: what the ring cannot hold is dropped and reported, what is
// kept comes in order, and the last status sent is the last one handled.
TEST(UdpListenerReader, WhatTheRingCannotHoldIsDroppedAndReportedButNeverTheNewestStatus) {
    std::vector<QByteArray> seen;
    std::vector<quint64> reports;
    UdpPeer device;
    UdpListener* port = nullptr;
    constexpr int kCount = int(DatagramReader::kCapacity) + 3000;
    UdpListener listener([&](const QByteArray& d, const QHostAddress&, quint16) {
        seen.push_back(d);
        if (d != "#start")
            return;
        for (int i = 0; i < kCount; ++i)
            device.send(Numbered(i), port->port());
        // Busy until the reader has read the flood (or long enough to say it did not).
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (port->dropped() < quint64(kCount) - DatagramReader::kCapacity - 1 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    });
    listener.setDropReport([&](quint64 total) { reports.push_back(total); });
    port = &listener;
    listener.listen(0, QAbstractSocket::DontShareAddress);
    ASSERT_TRUE(device.send("#start", listener.port()));
    ASSERT_TRUE(
        waitUntil([&] { return !seen.empty() && seen.back() == Numbered(kCount - 1); }, 20s))
        << seen.size();
    const quint64 dropped = quint64(kCount) - DatagramReader::kCapacity - 1;
    EXPECT_EQ(listener.dropped(), dropped);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), dropped);
    EXPECT_EQ(seen.size(), std::size_t(kCount) + 1 - dropped);
    int previous = -1;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        const int n = seen[i].mid(1).toInt();
        EXPECT_GT(n, previous) << "out of order at " << i;
        previous = n;
    }
}

} // namespace
