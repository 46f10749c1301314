#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>
#include <functional>
#include <memory>

class QSocketNotifier;

// One UDP port the console listens on. Datagrams are handed to the handler on the owner's thread
// in arrival order. A handler never opens a dialog or waits: what needs the operator is done after
// the datagram's handling, so a port is never held while somebody answers a question.
//
// A device may talk tens of thousands of times a second, so the port is read in batches: one
// system call takes up to a batch of datagrams, and the owner hears when a batch has been handed
// over (to send or write what the batch gave it in one go). When datagrams come faster than one
// every kBusyGapMs, the listener rests for a moment (kRestMs) after a batch that emptied the port,
// so that a busy device's datagrams are taken a few dozen at a time instead of one wake-up each;
// nothing the console shows or sends needs them sooner. A device that talks a few times a second
// is read at once.
class UdpListener final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UdpListener)

public:
    using Handler = std::function<void(const QByteArray& datagram, const QHostAddress& sender,
                                       quint16 senderPort)>;

    static constexpr qint64 kReceiveBuffer = 8192; // a longer datagram is dropped unseen
    static constexpr int kRestMs = 2;
    static constexpr int kBusyGapMs = 10;

    explicit UdpListener(Handler handler, QObject* parent = nullptr);
    ~UdpListener() override;

    // Called after the last datagram of each batch has been handled.
    void setBatchEnd(std::function<void()> batchEnd) { m_batchEnd = std::move(batchEnd); }

    // Throws Failure naming the port and the cause when the port cannot be opened.
    void listen(quint16 port, QAbstractSocket::BindMode mode);
    void close();
    bool isListening() const { return m_descriptor >= 0; }
    quint16 port() const { return m_port; }

private:
    struct Batch;
    void drain();

    Handler m_handler;
    std::function<void()> m_batchEnd;
    int m_descriptor = -1;
    quint16 m_port = 0;
    QSocketNotifier* m_notifier = nullptr; // a child; may be closed from its own signal
    QTimer m_rest;                         // the port is watched again when it runs out
    QElapsedTimer m_sinceBatch;            // since the last batch began
    bool m_draining = false;               // a batch is being handled
    bool m_heldForHandler = false;  // asked again from inside a handler: the port waits for it
    std::unique_ptr<Batch> m_batch; // the receive buffers, made when the port opens
};
