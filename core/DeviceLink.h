#pragma once

#include "core/ConsoleConfig.h"
#include "core/DeviceAddress.h"
#include "core/ICommandSender.h"
#include "core/LinkHealth.h"
#include "core/ProcessEvents.h"
#include "core/RefusalLog.h"
#include "core/UdpBatchSender.h"
#include "core/UdpListener.h"

#include <QObject>
#include <QUdpSocket>
#include <functional>

class TrafficLog;

// The console's network end of the device protocol. The device speaks from one address
// (DeviceAddress): what any other address sends is dropped before it is decoded, logged or copied;
// every command goes to the device's address. Device messages are also copied to the companion
// program on this computer, whose own datagrams are passed on to the device.
// A settings reply opens an editor in front of the operator, so it never moves the device to a new
// address, and a refused one is said in the operator log.
// UI thread only.
class DeviceLink final : public QObject, public ICommandSender {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviceLink)

public:
    struct Hooks {
        std::function<void()> deviceHeard;                 // SetAlive(true)
        std::function<void(const QString&)> decode;        // the decoder entry
        std::function<void(const QString&)> companionLine; // the companion memo
        std::function<bool(const QString&)> isRegistered;  // the registry's address of the device
        std::function<void(const QString&)> log;           // an operator-log line
        std::function<void(const QString&)> failure;       // a delayed "WHO" that could not leave
    };
    using LocalAddressCheck = std::function<bool(const QHostAddress&)>;

    DeviceLink(const ConsoleConfig& config, TrafficLog& trafficLog, Hooks hooks,
               QObject* parent = nullptr);

    // Opens the device and companion ports; throws Failure naming the port when one is taken.
    void open();
    void closeDevicePort();

    // The send operation; throws Failure when the datagram cannot leave. A command sent is
    // announced with who sent it (happened); SetMSGUscita is the console's own.
    void SetMSGUscita(const QString& text) override;
    void Send(const QString& text, CommandOrigin origin);
    QString MSGUscita() const;
    // Discovery broadcasts: same socket, not aimed at the device and not logged.
    void Broadcast(const QString& text);

    // The device's address: the sender of the latest datagram taken from the device.
    QString LastIP() const { return FLastIP; }
    // The sender of the latest status message ("#"), empty before the first one.
    QString StatusIP() const { return m_statusIP; }
    // The device's own address, or the registry's address for its name.
    bool IsDeviceAddress(const QHostAddress& address) const;
    const DeviceAddress& deviceAddress() const { return m_device; }
    bool PrimoMessaggio() const { return m_primoMessaggio; }

    // Which senders count as this computer for the companion port (tests replace it).
    void setLocalAddressCheck(LocalAddressCheck check) { m_isLocal = std::move(check); }
    static bool IsOwnAddress(const QHostAddress& address);

    const LinkHealth& health() const { return m_health; }
    LinkHealth& health() { return m_health; }
    quint16 devicePort() const { return m_udpsMain.port(); }
    quint16 companionPort() const { return m_udpsQuorvel.port(); }
    // Device datagrams the port's reader dropped because the console could not keep up.
    quint64 devicePortDropped() const { return m_udpsMain.dropped(); }

private:
    void udpsMainUDPRead(const QByteArray& datagram, const QHostAddress& sender,
                         quint16 senderPort);
    bool isOwnEcho(const QHostAddress& sender, quint16 senderPort) const;
    void refuseSettings(const QString& sender);
    void sendWho();
    // One datagram out of the command socket; throws Failure when the system refuses it.
    void writeDatagram(const QByteArray& datagram, const QHostAddress& address, quint16 port);
    void udpsQuorvelUDPRead(const QByteArray& datagram, const QHostAddress& sender);
    const QString& senderText(const QHostAddress& sender);
    void sendCompanionCopies();
    void noteDropped(quint64 total);

    const ConsoleConfig& m_config;
    TrafficLog& m_trafficLog;
    Hooks m_hooks;
    LocalAddressCheck m_isLocal;

    UdpListener m_udpsMain;
    UdpListener m_udpsQuorvel;
    // The companion's copies of one batch of device datagrams leave together after the batch.
    UdpBatchSender m_udpcQuorvel;

    QUdpSocket m_udpcOneMessage; // every command and broadcast leaves from here
    QString FLastIP;
    QString m_statusIP;
    quint32 m_senderIpv4 = 0; // the address senderText last wrote out, with its text
    QString m_senderText;
    QString FMSGUscita;
    bool m_primoMessaggio = false;
    LinkHealth m_health;
    RefusalLog m_settingsRefusals;
    qint64 m_lastDropMs = -1; // when the console last found datagrams dropped
    qint64 m_dropLineMs = -1; // when the traffic log last said how many
    DeviceAddress m_device;

Q_SIGNALS:
    // A command sent, with who sent it; the device's address changed.
    void happened(const ProcessEventData& event);
};
