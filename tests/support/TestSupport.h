#pragma once

// Helpers shared by the test programs: event-loop waits with deadlines, recording fakes of the
// core's view interfaces, and a loopback UDP peer that plays the device or the companion program.

#include "core/ICommandSender.h"
#include "core/IConnectionView.h"
#include "core/ILogSink.h"
#include "core/ITrafficMemo.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkDatagram>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <chrono>
#include <functional>
#include <ostream>
#include <vector>

// Readable test failures for the tile state; beside the type, where GoogleTest looks for it.
inline void PrintTo(const ConnectionTileState& state, std::ostream* out) {
    *out << "{stroke " << state.restoreStroke << ", glow " << state.glowEnabled << ", tile "
         << state.tileEnabled << ", animation " << state.animationEnabled << "}";
}

// Readable test failures for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace TestSupport {

// Runs the Qt event loop of this thread until `done` holds or `deadline` passes; true when it held.
// Sleeps in the event dispatcher between checks, so queued calls, timers and sockets all progress.
template <typename Predicate>
bool waitUntil(Predicate&& done, std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
    if (done())
        return true;
    const QDeadlineTimer expiry(deadline);
    bool held = false;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        held = done();
        if (held || expiry.hasExpired())
            loop.quit();
    });
    poll.start(2);
    loop.exec();
    return held;
}

// Runs the event loop for `duration`: only for proving that something does NOT happen, after a
// positive wait has already shown that the machinery is moving.
inline void spinFor(std::chrono::milliseconds duration) {
    waitUntil([] { return false; }, duration);
}

// Operator-log memo. UI thread only, like the real one.
class RecordingLogSink final : public ILogSink {
public:
    void AppendLogLine(const QString& line) override {
        m_lines << line;
        if (onLine)
            onLine(line);
    }
    void MoveLogCaretToLineEnd() override {}

    const QStringList& lines() const { return m_lines; }
    // The lines without their "ddd dd/MM/yyyy HH:mm:ss - " timestamp.
    QStringList messages() const {
        static const QString kSeparator = QStringLiteral(" - ");
        QStringList result;
        for (const QString& line : m_lines)
            result << line.mid(line.indexOf(kSeparator) + kSeparator.size());
        return result;
    }

    std::function<void(const QString&)> onLine; // called after each line is recorded

private:
    QStringList m_lines;
};

// Traffic memo. UI thread only, like the real one.
class RecordingTrafficMemo final : public ITrafficMemo {
public:
    void AppendTrafficLine(const QString& line) override { m_lines << line; }
    const QStringList& lines() const { return m_lines; }
    void clear() { m_lines.clear(); }
    QStringList linesStartingWith(const QString& prefix) const {
        QStringList result;
        for (const QString& line : m_lines)
            if (line.startsWith(prefix))
                result << line;
        return result;
    }

private:
    QStringList m_lines;
};

// Connection tile. Records each update and the thread it came on; readable from any thread.
class RecordingConnectionView final : public IConnectionView {
public:
    void ShowConnectionTile(const ConnectionTileState& state) override {
        QMutexLocker lock(&m_lock);
        m_states.push_back(state);
        m_threads.push_back(QThread::currentThread());
    }
    std::vector<ConnectionTileState> states() const {
        QMutexLocker lock(&m_lock);
        return m_states;
    }
    std::vector<QThread*> threads() const {
        QMutexLocker lock(&m_lock);
        return m_threads;
    }
    qsizetype count() const {
        QMutexLocker lock(&m_lock);
        return qsizetype(m_states.size());
    }

private:
    mutable QMutex m_lock;
    std::vector<ConnectionTileState> m_states;
    std::vector<QThread*> m_threads;
};

// Command sender. Any thread.
class RecordingCommandSender final : public ICommandSender {
public:
    void SetMSGUscita(const QString& text) override {
        QMutexLocker lock(&m_lock);
        m_texts << text;
    }
    QStringList texts() const {
        QMutexLocker lock(&m_lock);
        return m_texts;
    }

private:
    mutable QMutex m_lock;
    QStringList m_texts;
};

// One end of a loopback UDP conversation, living on the thread that creates it: binds `address`
// (an ephemeral port unless one is given) and records every datagram that arrives, in order.
class UdpPeer final {
public:
    explicit UdpPeer(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost),
                     quint16 port = 0) {
        m_bound = m_socket.bind(address, port);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, &m_socket, [this] {
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = m_socket.receiveDatagram();
                m_received << datagram.data();
                m_senders << datagram.senderAddress();
            }
        });
    }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    bool isBound() const { return m_bound; }
    quint16 port() const { return m_socket.localPort(); }

    // True when the whole datagram left.
    bool send(const QByteArray& datagram, quint16 port,
              const QHostAddress& to = QHostAddress(QHostAddress::LocalHost)) {
        return m_socket.writeDatagram(datagram, to, port) == datagram.size();
    }

    const QList<QByteArray>& received() const { return m_received; }
    const QList<QHostAddress>& senders() const { return m_senders; }
    QStringList texts() const {
        QStringList result;
        for (const QByteArray& datagram : m_received)
            result << QString::fromLatin1(datagram);
        return result;
    }
    bool waitForCount(qsizetype count,
                      std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
        return waitUntil([&] { return m_received.size() >= count; }, deadline);
    }

private:
    QUdpSocket m_socket;
    bool m_bound = false;
    QList<QByteArray> m_received;
    QList<QHostAddress> m_senders;
};

// A UDP port free on loopback now (for a peer that must know the port before it starts).
inline quint16 FreeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// The reactor simulator beside a console on this computer: it takes commands on `simPort` and
// talks to the console's device port `consolePort`, `rate` status messages a second, its clock 60
// times faster, the same faults every run. False when it did not start.
inline bool StartSimulator(QProcess& sim, const QString& binary, quint16 simPort,
                           quint16 consolePort, int rate) {
    sim.setProgram(binary);
    sim.setArguments({QStringLiteral("--port"), QString::number(simPort),
                      QStringLiteral("--console-address"), QStringLiteral("127.0.0.1"),
                      QStringLiteral("--console-port"), QString::number(consolePort),
                      QStringLiteral("--debug-port"), QString::number(FreeUdpPort()),
                      QStringLiteral("--rate"), QString::number(rate),
                      QStringLiteral("--time-scale"), QStringLiteral("60"),
                      QStringLiteral("--seed"), QStringLiteral("7")});
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start();
    return sim.waitForStarted();
}

} // namespace TestSupport
