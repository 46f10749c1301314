#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <vector>

// Datagrams to one address and port, gathered and sent together with one system call: a device
// that sends thousands of messages a second gets each of them copied on without a system call of
// its own. The datagrams leave in the order they were queued, from a socket of this sender's own
// on a port the system chooses. Linux.
class UdpBatchSender final {
public:
    UdpBatchSender(QHostAddress address, quint16 port);
    ~UdpBatchSender();
    UdpBatchSender(const UdpBatchSender&) = delete;
    UdpBatchSender& operator=(const UdpBatchSender&) = delete;

    static constexpr int kBatch = 64; // a fuller queue is sent at once

    void queue(const QByteArray& datagram);
    // Sends what is queued. Returns how many datagrams could not be sent (0 when all left) and
    // leaves the system's reason for the first of them in lastError().
    int flush();
    QString lastError() const { return m_lastError; }

private:
    int m_descriptor = -1;
    QHostAddress m_address;
    quint16 m_port;
    std::vector<QByteArray> m_queue;
    QString m_lastError;
};
