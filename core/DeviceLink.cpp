#include "core/DeviceLink.h"

#include "core/Conversions.h"
#include "core/Failure.h"
#include "core/LogCategories.h"
#include "core/TDelayedAction.h"
#include "core/TrafficLog.h"

#include <QNetworkInterface>
#include <QNetworkProxy>

DeviceLink::DeviceLink(const ConsoleConfig& config, TrafficLog& trafficLog, Hooks hooks,
                       QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_trafficLog(trafficLog)
    , m_hooks(std::move(hooks))
    , m_isLocal(&DeviceLink::IsOwnAddress)
    , m_udpsMain([this](const QByteArray& d, const QHostAddress& s,
                        quint16 port) { udpsMainUDPRead(d, s, port); },
                 this)
    , m_udpsQuorvel(
          [this](const QByteArray& d, const QHostAddress& s, quint16) { udpsQuorvelUDPRead(d, s); },
          this)
    , m_udpcQuorvel(config.companionOutAddress, config.companionOutPort)
    , m_udpcOneMessage(this)
    , m_settingsRefusals(std::chrono::minutes(1), 1024)
    , m_device(DeviceAddress::kHold, m_hooks.isRegistered) {
    m_udpcOneMessage.setProxy(QNetworkProxy::NoProxy);
    // A batch's copies leave together and its traffic lines are written together, before the
    // event loop turns again.
    m_udpsMain.setBatchEnd([this] {
        sendCompanionCopies();
        m_trafficLog.flush();
    });
    m_udpsMain.setDropReport([this](quint64 total) { noteDropped(total); });
}

void DeviceLink::open() {
    // A second console on this computer must fail here rather than share the device port.
    m_udpsMain.listen(m_config.devicePort, QAbstractSocket::DontShareAddress);
    m_udpsQuorvel.listen(m_config.companionInPort,
                         QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
    // Bound now, so its port is known and the console can tell its own broadcasts coming back.
    if (!m_udpcOneMessage.bind(QHostAddress::AnyIPv4, 0))
        throw Failure(QStringLiteral("Impossibile aprire la porta UDP di invio: ") +
                      m_udpcOneMessage.errorString());
}

void DeviceLink::closeDevicePort() {
    m_udpsMain.close();
}

void DeviceLink::udpsMainUDPRead(const QByteArray& datagram, const QHostAddress& sender,
                                 quint16 senderPort) {
    if (isOwnEcho(sender, senderPort))
        return; // our own broadcast come back: the console is not the device
    const QString senderIp = senderText(sender);
    const bool settings = datagram.startsWith('{');
    const DeviceAddress::Clock::time_point now(
        std::chrono::milliseconds(m_config.now().toMSecsSinceEpoch()));
    if (m_device.judge(senderIp, !settings, now) == DeviceAddress::Verdict::Stranger) {
        m_health.noteStranger();
        if (settings)
            refuseSettings(senderIp);
        return;
    }
    m_health.noteDatagram();
    if (m_hooks.deviceHeard)
        m_hooks.deviceHeard();
    if (senderIp != FLastIP) {
        FLastIP = senderIp;
        Q_EMIT happened(Events::DeviceAddressChanged{FLastIP});
    }
    if (datagram.startsWith('#'))
        m_statusIP = senderIp; // the device is where its status messages come from
    if (!m_primoMessaggio) {
        m_primoMessaggio = true;
        // Sent at once, a failure ends this datagram's handling like any other; sent later, it
        // has no handler left and takes the failure road.
        if (m_config.whoDelay.count() <= 0)
            SetMSGUscita(QStringLiteral("WHO"));
        else
            TDelayedAction::Execute(
                static_cast<int>(m_config.whoDelay.count()), [this] { sendWho(); }, this);
    }
    if (datagram.size() == 1 && datagram.front() == ' ')
        return; // the device's keep-alive: a sign of life and nothing more
    const QString text = DecodeAscii(datagram);

    m_udpcQuorvel.queue(AsciiRoundTrip(datagram));

    m_trafficLog.UDPLog(QStringLiteral("Rcvd=") + text);

    static const QString kDecoded = QStringLiteral("#@.${P");
    if (!text.isEmpty() && kDecoded.contains(text.at(0)) && m_hooks.decode)
        m_hooks.decode(text);
}

const QString& DeviceLink::senderText(const QHostAddress& sender) {
    // A device sends from one address: its text is written out once, not for every datagram.
    const quint32 ipv4 = sender.toIPv4Address();
    if (ipv4 != m_senderIpv4 || m_senderText.isEmpty()) {
        m_senderIpv4 = ipv4;
        m_senderText = QHostAddress(ipv4).toString();
    }
    return m_senderText;
}

void DeviceLink::sendCompanionCopies() {
    // A copy the system refuses (its buffers full) is lost; the device's messages are still
    // logged and shown. Said on standard error, as a datagram that could not be handled is.
    if (const int lost = m_udpcQuorvel.flush(); lost > 0)
        qCWarning(lcLink) << lost << "copies for the companion program not sent:"
                          << m_udpcQuorvel.lastError();
}

void DeviceLink::noteDropped(quint64 total) {
    // Counted for the tooltip and the lab network; said in the traffic log (the maintenance
    // panel's memo, where the gap is) at most once a second, and to the operator once per episode.
    m_health.noteDropped(total);
    const qint64 now = m_config.now.msecsSinceEpoch();
    if (m_dropLineMs < 0 || now - m_dropLineMs >= 1000) {
        m_dropLineMs = now;
        m_trafficLog.UDPLog(QStringLiteral("Scartati=") + QString::number(total));
    }
    constexpr qint64 kEpisodeGapMs = 60 * 1000;
    if ((m_lastDropMs < 0 || now - m_lastDropMs > kEpisodeGapMs) && m_hooks.log)
        m_hooks.log(QStringLiteral(
            "La console non tiene il passo del dispositivo: messaggi scartati (l'ultimo stato è "
            "sempre mostrato)"));
    m_lastDropMs = now;
}

bool DeviceLink::isOwnEcho(const QHostAddress& sender, quint16 senderPort) const {
    const quint16 ownPort = m_udpcOneMessage.localPort();
    return ownPort != 0 && senderPort == ownPort && m_isLocal(sender);
}

void DeviceLink::sendWho() {
    try {
        SetMSGUscita(QStringLiteral("WHO"));
    } catch (const std::exception& e) {
        if (m_hooks.failure)
            m_hooks.failure(FailureText(e));
    }
}

bool DeviceLink::IsDeviceAddress(const QHostAddress& address) const {
    return m_device.isDevice(QHostAddress(address.toIPv4Address()).toString());
}

void DeviceLink::refuseSettings(const QString& sender) {
    // On the configuration's clock, so tests can let a minute pass.
    const RefusalLog::Clock::time_point now(
        std::chrono::milliseconds(m_config.now().toMSecsSinceEpoch()));
    const auto heldBack = m_settingsRefusals.refuse(sender, now);
    if (!heldBack || !m_hooks.log)
        return;
    QString line = QStringLiteral("Impostazioni rifiutate da ") + sender;
    if (*heldBack > 0)
        line += QStringLiteral(" (altre %1 rifiutate)").arg(*heldBack);
    m_hooks.log(line);
}

void DeviceLink::udpsQuorvelUDPRead(const QByteArray& datagram, const QHostAddress& sender) {
    if (!m_isLocal(sender))
        return; // only a program on this computer may command the device
    const QString text = DecodeAscii(datagram);
    if (m_hooks.companionLine)
        m_hooks.companionLine(text);
    Send(text, CommandOrigin::Companion);
}

void DeviceLink::SetMSGUscita(const QString& text) {
    Send(text, CommandOrigin::Console);
}

void DeviceLink::Send(const QString& text, CommandOrigin origin) {
    FMSGUscita = text;
    if (text.isEmpty())
        return;
    // With no device heard yet there is nowhere to send; the command is still recorded.
    // A replay sends nothing: the device it shows is a recording.
    if (!FLastIP.isEmpty() && !m_config.replay)
        writeDatagram(EncodeAscii(text), QHostAddress(FLastIP), m_config.deviceCommandPort);
    m_trafficLog.UDPLog(QStringLiteral("Sent=") + text);
    Q_EMIT happened(Events::CommandSent{text, origin});
}

QString DeviceLink::MSGUscita() const {
    return FMSGUscita;
}

void DeviceLink::Broadcast(const QString& text) {
    if (m_config.replay)
        return;
    writeDatagram(EncodeAscii(text), m_config.broadcastAddress, m_config.broadcastPort);
}

void DeviceLink::writeDatagram(const QByteArray& datagram, const QHostAddress& address,
                               quint16 port) {
    if (m_udpcOneMessage.writeDatagram(datagram, address, port) != datagram.size())
        throw Failure(m_udpcOneMessage.errorString());
}

bool DeviceLink::IsOwnAddress(const QHostAddress& address) {
    if (address.isLoopback())
        return true;
    const QHostAddress ipv4(address.toIPv4Address());
    const auto own = QNetworkInterface::allAddresses();
    return own.contains(address) || (!ipv4.isNull() && own.contains(ipv4));
}
