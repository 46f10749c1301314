/*
 * Gives ReactorSimulator a clock that reads the public now field and a send function that appends
 * to sent, so no socket or timer is involved. advance moves now and calls tick, command hands a
 * datagram straight to handleDatagram, and the query methods filter sent by port.
 */
#include "SimHarness.h"

#include <algorithm>
#include <utility>

QHostAddress SimHarness::console() {
    return QHostAddress(QStringLiteral("192.0.2.10"));
}

SimOptions SimHarness::knownConsole() {
    SimOptions options;
    options.consoleAddress = console();
    options.consolePort = kConsolePort;
    options.debugPort = kDebugPort;
    options.httpPort = kHttpPort;
    options.firmware = QStringLiteral("9.9");
    options.seed = 1;
    return options;
}

// Both lambdas capture this, so the harness must not be copied or moved while the simulator lives.
SimHarness::SimHarness(const SimOptions& options)
    : simulator(
          options, [this] { return now; },
          [this](const QByteArray& data, const QHostAddress& address, quint16 port) {
              sent.append({data, address, port});
          }) {
    QObject::connect(&simulator, &ReactorSimulator::logLine, &simulator,
                     [this](const QString& line) { logs.append(line); });
}

void SimHarness::advance(qint64 ms, qint64 step) {
    // The last step is shortened to land exactly on ms: advance(1000, 300) ticks after 300, 600,
    // 900 and 1000. ms of zero or less gives no tick.
    for (qint64 done = 0; done < ms; done += step) {
        now += std::min(step, ms - done);
        simulator.tick();
    }
}

void SimHarness::command(const QByteArray& text, const QHostAddress& from) {
    simulator.handleDatagram(text, from);
}

QList<QByteArray> SimHarness::to(quint16 port) const {
    QList<QByteArray> result;
    for (const Sent& s : sent) {
        if (s.port == port)
            result.append(s.data);
    }
    return result;
}

QList<QByteArray> SimHarness::statuses() const {
    QList<QByteArray> result;
    // A status is any console-port datagram starting with '#'.
    for (const QByteArray& data : protocol()) {
        if (data.startsWith('#'))
            result.append(data);
    }
    return result;
}

QList<SimHarness::Sent> SimHarness::take() {
    // std::exchange returns everything sent so far and leaves sent empty.
    return std::exchange(sent, {});
}
