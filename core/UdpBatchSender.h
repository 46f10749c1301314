#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Datagrams to one address and port, gathered and sent together by a thread of this sender's own:
// a device that sends thousands of messages a second gets each of them copied on without a system
// call on the caller's thread, and what the destination answers (an ICMP "port unreachable" when
// nobody listens) is the sending thread's cost, not the caller's. The datagrams leave in the
// order they were queued, from a socket of this sender's own on a port the system chooses. When
// the destination cannot take them as fast as they come, at most kBacklog wait: older ones are
// dropped and counted. Linux.
class UdpBatchSender final {
public:
    UdpBatchSender(QHostAddress address, quint16 port);
    ~UdpBatchSender(); // what was handed over is sent first
    UdpBatchSender(const UdpBatchSender&) = delete;
    UdpBatchSender& operator=(const UdpBatchSender&) = delete;

    static constexpr int kBatch = 64;      // a fuller queue is handed over at once
    static constexpr int kBacklog = 16384; // datagrams waiting for the sending thread

    // The caller's side, from one thread.
    void queue(const QByteArray& datagram);
    // Hands what is queued to the sending thread. Returns how many datagrams were lost since the
    // last call (refused by the system or dropped from a full backlog) and leaves the system's
    // reason for the first refusal in lastError().
    int flush();
    QString lastError() const;

private:
    void run();
    int send(std::vector<QByteArray>& datagrams); // returns how many the system refused

    int m_descriptor = -1;
    QHostAddress m_address;
    quint16 m_port;
    std::vector<QByteArray> m_queue; // the caller's
    mutable std::mutex m_mutex;      // held only to hand a batch over or take it
    std::condition_variable m_ready;
    std::vector<QByteArray> m_backlog; // guarded by m_mutex
    QString m_lastError;               // guarded by m_mutex
    bool m_stop = false;               // guarded by m_mutex
    std::atomic<int> m_lost{0};
    std::thread m_thread;
};
