#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QUdpSocket>

// The device's one UDP socket, so every reply leaves from the port commands reach. Main thread.
class DeviceSocket final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviceSocket)

public:
    static constexpr qint64 kReadLimit = 2048; // bigger datagrams are cut here and then rejected

    explicit DeviceSocket(QObject* parent = nullptr);

    // Opens the port; on failure returns false with the reason in `error`.
    bool bind(const QHostAddress& address, quint16 port, QString* error);
    quint16 localPort() const;

    void send(const QByteArray& data, const QHostAddress& address, quint16 port);

Q_SIGNALS:
    void datagramReceived(const QByteArray& data, const QHostAddress& sender);
    // Reported once per kind of failure, so a missing route does not fill the log.
    void sendFailed(const QString& reason);

private:
    void readPending();

    QUdpSocket m_socket;
    QString m_lastSendError;
};
