#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>
#include <functional>

// One UDP port the console listens on. Datagrams are handed to the handler on the owner's thread
// in arrival order. A handler never opens a dialog or waits: what needs the operator is done after
// the datagram's handling, so a port is never held while somebody answers a question.
class UdpListener final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UdpListener)

public:
    using Handler = std::function<void(const QByteArray& datagram, const QHostAddress& sender,
                                       quint16 senderPort)>;

    static constexpr qint64 kReceiveBuffer = 8192; // a longer datagram is dropped unseen

    explicit UdpListener(Handler handler, QObject* parent = nullptr);

    // Throws Failure naming the port and the cause when the port cannot be opened.
    void listen(quint16 port, QAbstractSocket::BindMode mode);
    void close();
    bool isListening() const;
    quint16 port() const;

private:
    void drain();

    Handler m_handler;
    QUdpSocket m_socket;
};
