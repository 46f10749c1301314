// The device port read in batches and the companion's copies sent in batches: order, batch
// bounds, the rest after a short batch, and a destination the system refuses.
#include "core/UdpBatchSender.h"
#include "core/UdpListener.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using TestSupport::UdpPeer;
using TestSupport::waitUntil;

namespace {

QByteArray Numbered(int i) {
    return QByteArray("#") + QByteArray::number(i);
}

TEST(UdpBatchSender, SendsWhatWasQueuedInOrderWhenFlushedOrFull) {
    UdpPeer receiver;
    ASSERT_TRUE(receiver.isBound());
    UdpBatchSender sender(QHostAddress(QHostAddress::LocalHost), receiver.port());
    for (int i = 0; i < UdpBatchSender::kBatch + 3; ++i)
        sender.queue(Numbered(i));
    // A full queue left by itself; the three after it wait for the flush.
    ASSERT_TRUE(waitUntil([&] { return receiver.received().size() == UdpBatchSender::kBatch; }));
    EXPECT_EQ(sender.flush(), 0);
    sender.queue(QByteArray()); // an empty datagram is a datagram too
    EXPECT_EQ(sender.flush(), 0);
    EXPECT_EQ(sender.flush(), 0) << "nothing queued, nothing sent";
    ASSERT_TRUE(
        waitUntil([&] { return receiver.received().size() == UdpBatchSender::kBatch + 4; }));
    for (int i = 0; i < UdpBatchSender::kBatch + 3; ++i)
        EXPECT_EQ(receiver.received().at(i), Numbered(i));
    EXPECT_TRUE(receiver.received().last().isEmpty());
}

TEST(UdpBatchSender, ARefusedDestinationCountsEveryDatagramAndSaysWhy) {
    UdpBatchSender sender(QHostAddress(QHostAddress::LocalHost), 0); // port 0 takes nothing
    for (int i = 0; i < 5; ++i)
        sender.queue(Numbered(i));
    // Sent by the sender's own thread: the losses are told by a later flush.
    int lost = sender.flush();
    EXPECT_TRUE(waitUntil([&] {
        lost += sender.flush();
        return lost == 5;
    })) << lost;
    EXPECT_FALSE(sender.lastError().isEmpty());
    TestSupport::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(sender.flush(), 0) << "each loss told once";
}

// A listener recording every datagram and every batch end.
struct Recording {
    std::vector<QByteArray> datagrams;
    std::vector<int> batchEnds; // datagrams handled when each batch ended
};

TEST(UdpListenerBatches, EveryDatagramInOrderAndNoBatchLongerThanItsBound) {
    Recording seen;
    UdpListener listener(
        [&](const QByteArray& d, const QHostAddress&, quint16) { seen.datagrams.push_back(d); });
    listener.setBatchEnd([&] { seen.batchEnds.push_back(int(seen.datagrams.size())); });
    listener.listen(0, QAbstractSocket::DontShareAddress);
    UdpPeer device;
    constexpr int kCount = 300;
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(device.send(Numbered(i), listener.port()));
    ASSERT_TRUE(waitUntil([&] { return seen.datagrams.size() == kCount; }));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(seen.datagrams[std::size_t(i)], Numbered(i));
    ASSERT_FALSE(seen.batchEnds.empty());
    EXPECT_EQ(seen.batchEnds.back(), kCount) << "the last datagram is followed by a batch end";
    int before = 0;
    for (const int end : seen.batchEnds) {
        EXPECT_GT(end, before) << "a batch end follows at least one datagram";
        EXPECT_LE(end - before, 64);
        before = end;
    }
}

TEST(UdpListenerBatches, AfterARestTheListenerHearsTheNextDatagram) {
    Recording seen;
    UdpListener listener(
        [&](const QByteArray& d, const QHostAddress&, quint16) { seen.datagrams.push_back(d); });
    listener.listen(0, QAbstractSocket::DontShareAddress);
    UdpPeer device;
    // One at a time: each short batch is followed by a rest, and the port is watched again after.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(device.send(Numbered(i), listener.port()));
        ASSERT_TRUE(waitUntil([&] { return seen.datagrams.size() == std::size_t(i + 1); }));
    }
    // Closed while resting: nothing more is handled, and it can listen again.
    ASSERT_TRUE(device.send(Numbered(5), listener.port()));
    listener.close();
    TestSupport::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(seen.datagrams.size(), 5u);
    listener.listen(0, QAbstractSocket::DontShareAddress);
    ASSERT_TRUE(device.send(Numbered(6), listener.port()));
    ASSERT_TRUE(waitUntil([&] { return seen.datagrams.size() == 6u; }));
    EXPECT_EQ(seen.datagrams.back(), Numbered(6));
}

} // namespace

namespace {

// A handler that runs an event loop of its own (a dialog, a wait) while datagrams keep coming:
// the listener is not entered again from inside it, so its batch buffers are not refilled under
// the handler, and every datagram is still handled once, in order, once the handler returns.
TEST(UdpListenerBatches, AHandlerThatRunsAnEventLoopIsNotEnteredAgain) {
    std::vector<QByteArray> seen;
    int depth = 0;
    int deepest = 0;
    UdpPeer device;
    UdpListener* port = nullptr;
    UdpListener listener([&](const QByteArray& d, const QHostAddress&, quint16) {
        ++depth;
        deepest = std::max(deepest, depth);
        seen.push_back(d);
        if (d == Numbered(0)) {
            // The others arrive while this one is still being handled.
            for (int i = 1; i < 150; ++i)
                device.send(Numbered(i), port->port());
            QEventLoop loop;
            QTimer::singleShot(150, &loop, &QEventLoop::quit);
            loop.exec();
        }
        --depth;
    });
    port = &listener;
    listener.listen(0, QAbstractSocket::DontShareAddress);
    ASSERT_TRUE(device.send(Numbered(0), listener.port()));
    ASSERT_TRUE(waitUntil([&] { return seen.size() >= 150; }));
    TestSupport::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(deepest, 1) << "the listener was entered again from the handler's loop";
    ASSERT_EQ(seen.size(), 150u);
    for (int i = 0; i < 150; ++i)
        EXPECT_EQ(seen[std::size_t(i)], Numbered(i));
}

} // namespace
