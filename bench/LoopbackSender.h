#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <chrono>
#include <vector>

// Plays a device that talks too much: sends the status feed over loopback from the calling
// thread, at a fixed rate or as fast as the system takes it. Every message goes to each of the
// given ports in turn, so the console and a bare receiver see the same stream at the same time.
// Linux: batches go out with sendmmsg.
class LoopbackSender final {
public:
    explicit LoopbackSender(std::vector<quint16> ports);
    ~LoopbackSender();
    LoopbackSender(const LoopbackSender&) = delete;
    LoopbackSender& operator=(const LoopbackSender&) = delete;

    // Sends messages `first`, `first` + 1, ... for `duration`: `perSecond` of them each second,
    // or flat out when it is 0. Blocks; returns how many messages went out (to every port).
    quint64 run(quint64 first, int perSecond, std::chrono::milliseconds duration);
    // The same as a plain program would send them: one system call per datagram, to the first
    // port only, and never a nap: when ahead of its rate it watches the clock until the next
    // message is due, so it holds a core as such a device stand-in does.
    quint64 runPlain(quint64 first, int perSecond, std::chrono::milliseconds duration);
    // One datagram to one port, e.g. a device name message.
    void send(const QByteArray& datagram, quint16 port);

private:
    quint64 sendBatch(quint64 first, int count); // returns messages sent

    int m_socket = -1;
    std::vector<quint16> m_ports;
};
