#pragma once

#include "sim/ReactorSimulator.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QStringList>

// A simulator on a hand-turned clock whose datagrams land in a list instead of a socket.
class SimHarness final {
public:
    static constexpr quint16 kConsolePort = 40001;
    static constexpr quint16 kDebugPort = 40002;
    static constexpr quint16 kHttpPort = 40003;

    struct Sent {
        QByteArray data;
        QHostAddress address;
        quint16 port = 0;
    };

    static QHostAddress console();
    // Options of a device that already knows its console.
    static SimOptions knownConsole();

    explicit SimHarness(const SimOptions& options = knownConsole());

    // Turns the clock in the simulator's own tick steps.
    void advance(qint64 ms, qint64 step = ReactorSimulator::kTickMs);
    void command(const QByteArray& text, const QHostAddress& from = console());

    QList<QByteArray> to(quint16 port) const;
    QList<QByteArray> protocol() const { return to(kConsolePort); }
    QList<QByteArray> debug() const { return to(kDebugPort); }
    QList<QByteArray> statuses() const;
    // Everything sent since the last call.
    QList<Sent> take();

    qint64 now = 0; // before the simulator: its constructor reads the clock
    QList<Sent> sent;
    QStringList logs;
    ReactorSimulator simulator;
};
