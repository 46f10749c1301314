#pragma once

#include "core/DatagramReader.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

// One UDP port the console listens on. Datagrams are handed to the handler on the owner's thread
// in arrival order. A handler never opens a dialog or waits: what needs the operator is done after
// the datagram's handling, so a port is never held while somebody answers a question.
//
// The port is read by a thread of its own (DatagramReader) that only reads, so a busy owner - a
// paint, a dialog, a slow turn of the event loop - costs the system no datagram. The owner takes
// what the reader kept in batches: up to kBatch datagrams per turn of its event loop, and it
// hears when a batch has been handed over (to send or write what the batch gave it in one go).
// What the reader had to drop because the owner fell too far behind is counted (dropped()) and
// reported once per batch that finds the count grown.
class UdpListener final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UdpListener)

public:
    using Handler = std::function<void(const QByteArray& datagram, const QHostAddress& sender,
                                       quint16 senderPort)>;

    static constexpr qint64 kReceiveBuffer = DatagramReader::kReceiveBuffer;
    static constexpr int kBatch = 64;

    explicit UdpListener(Handler handler, QObject* parent = nullptr);
    ~UdpListener() override;

    // Called after the last datagram of each batch has been handled.
    void setBatchEnd(std::function<void()> batchEnd) { m_batchEnd = std::move(batchEnd); }
    // Called on the owner's thread with the total dropped, when it has grown.
    void setDropReport(std::function<void(quint64)> report) { m_dropReport = std::move(report); }

    // Throws Failure naming the port and the cause when the port cannot be opened.
    void listen(quint16 port, QAbstractSocket::BindMode mode);
    void close();
    bool isListening() const { return m_reader != nullptr; }
    quint16 port() const { return m_port; }
    // Datagrams the reader dropped since the port was opened.
    quint64 dropped() const;

private:
    void drain();

    Handler m_handler;
    std::function<void()> m_batchEnd;
    std::function<void(quint64)> m_dropReport;
    quint16 m_port = 0;
    std::unique_ptr<DatagramReader> m_reader;
    QSocketNotifier* m_notifier = nullptr; // a child; may be closed from its own signal
    std::vector<ReceivedDatagram> m_batch; // the batch being handled
    quint64 m_reportedDropped = 0;
    bool m_draining = false;       // a batch is being handled
    bool m_heldForHandler = false; // asked again from inside a handler: the port waits for it
};
