#pragma once

#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <thread>

// The reference beside the console: a loopback UDP port that only reads, on a thread of its own,
// with recvmmsg, counting the status messages that reach it. What it gets is what the system
// delivers to a reader that does nothing else. Linux only.
class BareReceiver final {
public:
    // `receiveBuffer`: the socket buffer asked for, as the console's device port asks for its own.
    explicit BareReceiver(int receiveBuffer);
    ~BareReceiver();
    BareReceiver(const BareReceiver&) = delete;
    BareReceiver& operator=(const BareReceiver&) = delete;

    quint16 port() const { return m_port; }
    quint64 received() const { return m_received.load(); }
    // Waits until nothing has arrived for `quiet`, then returns the count.
    quint64 settle(std::chrono::milliseconds quiet) const;

private:
    void loop();

    int m_socket = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<quint64> m_received{0};
    std::thread m_thread;
};
