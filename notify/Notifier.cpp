#include "notify/Notifier.h"

#include "core/AlarmBits.h"
#include "core/LogCategories.h"
#include "notify/MailChannel.h"
#include "notify/WebhookChannel.h"

#include <QMetaObject>
#include <QSysInfo>
#include <QUrl>

namespace {

// The link's key beside the alarm bits, which are never 0.
constexpr int kLinkKey = 0;

std::vector<std::unique_ptr<DeliveryChannel>> channelsFor(const NotifySettings& settings) {
    std::vector<std::unique_ptr<DeliveryChannel>> channels;
    if (!settings.webhook.isEmpty())
        channels.push_back(
            std::make_unique<WebhookChannel>(settings.webhook, settings.webhookFormat));
    if (!settings.smtpUrl.isEmpty())
        channels.push_back(std::make_unique<MailChannel>(MailChannel::Account{
            settings.smtpUrl, settings.from, settings.to, settings.username, settings.password}));
    return channels;
}

} // namespace

Notifier::Notifier(const NotifySettings& settings, QString pageUrl, LogLine logLine, Limits limits,
                   QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_texts(std::move(pageUrl))
    , m_logLine(std::move(logLine))
    , m_limits(limits)
    , m_repeats(limits.alarmRepeat.count()) {
    // The sender's thread tells its state through this object's thread.
    m_sender = std::make_unique<NotificationSender>(
        channelsFor(m_settings), m_limits.sender, [this](bool delivering, QString reason) {
            QMetaObject::invokeMethod(
                this,
                [this, delivering, reason = std::move(reason)] {
                    stateChanged(delivering, reason);
                },
                Qt::QueuedConnection);
        });
}

Notifier::~Notifier() {
    stop();
}

QString Notifier::PageUrl(const ConsoleConfig& config) {
    if (config.webPort == 0)
        return {};
    const QHostAddress& address = config.webAddress;
    QString host;
    if (address == QHostAddress::Any || address == QHostAddress::AnyIPv4 ||
        address == QHostAddress::AnyIPv6 || address.isNull())
        host = QSysInfo::machineHostName();
    else
        host = address.toString();
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPort(config.webPort);
    url.setPath(QStringLiteral("/"));
    return url.toString();
}

void Notifier::stop() {
    if (m_sender)
        m_sender->stop(m_limits.closeGrace);
}

QString Notifier::reactor() const {
    if (!m_registryName.isEmpty())
        return m_registryName;
    if (!m_reportedName.isEmpty())
        return m_reportedName;
    return QStringLiteral("reattore senza nome");
}

void Notifier::onProcessEvent(const ProcessEvent& event) {
    const qint64 t = event.timeMs;
    if (const auto* status = event.as<Events::StatusDecoded>()) {
        // Per datagram: two fields kept, nothing more.
        m_running = status->sample.running;
        m_temperature = status->sample.temperatureRead
                            ? std::optional<float>(status->sample.temperature)
                            : std::nullopt;
    } else if (const auto* alarm = event.as<Events::AlarmChanged>()) {
        // The emergency stop is told as itself; bits without a meaning are ignored.
        if (!alarm->raised || alarm->bit == Alarm::EmergencyStop || !FindAlarmBit(alarm->bit) ||
            !m_settings.wants(NotifySettings::Alarm))
            return;
        if (const auto times = m_repeats.admit(alarm->bit, t)) {
            const std::optional<float> temperature = alarm->bit == Alarm::TemperatureNotRead
                                                         ? std::nullopt
                                                         : std::optional<float>(alarm->temperature);
            send(m_texts.alarmRaised(reactor(), alarm->bit, temperature, *times, t));
        }
    } else if (event.as<Events::EmergencyShown>()) {
        if (!m_settings.wants(NotifySettings::Emergency))
            return;
        if (const auto times = m_repeats.admit(Alarm::EmergencyStop, t))
            send(m_texts.emergencyStop(reactor(), m_preparation, m_temperature, *times, t));
    } else if (event.as<Events::LinkLost>()) {
        if (m_preparation.isEmpty() || !m_running || !m_settings.wants(NotifySettings::Link))
            return;
        // A loss held back by the repeat limit has no return told either.
        if (const auto times = m_repeats.admit(kLinkKey, t)) {
            m_lostDuring = m_preparation;
            send(m_texts.linkLost(reactor(), m_preparation, m_temperature, *times, t));
        }
    } else if (event.as<Events::LinkBack>()) {
        if (!m_lostDuring.isEmpty())
            send(m_texts.linkBack(reactor(), std::exchange(m_lostDuring, QString()), t));
    } else if (const auto* started = event.as<Events::PreparationStarted>()) {
        m_preparation = started->name;
        if (!started->device.registryName.isEmpty())
            m_registryName = started->device.registryName;
        if (!started->device.reportedName.isEmpty())
            m_reportedName = started->device.reportedName;
    } else if (const auto* ended = event.as<Events::PreparationEnded>()) {
        m_preparation.clear();
        // Closing ends the open preparation just before ConsoleClosing: told with it.
        if (ended->outcome == QLatin1String("console_closed"))
            m_closedByClosing = *ended;
        else if (m_settings.wants(NotifySettings::Ended))
            send(m_texts.preparationEnded(reactor(), *ended, t));
    } else if (event.as<Events::ConsoleClosing>()) {
        if (!m_closedByClosing)
            return;
        const Events::PreparationEnded ended = *std::exchange(m_closedByClosing, std::nullopt);
        if (m_running && m_settings.wants(NotifySettings::Closing))
            send(m_texts.consoleClosing(reactor(), ended, t));
        else if (m_settings.wants(NotifySettings::Ended))
            send(m_texts.preparationEnded(reactor(), ended, t));
    } else if (const auto* named = event.as<Events::DeviceNamed>()) {
        m_reportedName = named->name;
    } else if (const auto* chosen = event.as<Events::DeviceChosen>()) {
        m_registryName = chosen->registryName;
    }
}

void Notifier::send(const Notification& notification) {
    qCDebug(lcNotify).noquote() << "notification:" << notification.title;
    m_sender->post(notification);
}

void Notifier::stateChanged(bool delivering, const QString& reason) {
    if (delivering == m_delivering)
        return;
    m_delivering = delivering;
    if (delivering) {
        qCInfo(lcNotify).noquote() << "notifications delivered again;" << m_sender->dropped()
                                   << "dropped from full queues," << m_sender->refused()
                                   << "refused by the servers so far";
        m_logLine(QStringLiteral("Notifiche di nuovo recapitate"));
    } else {
        qCWarning(lcNotify).noquote() << "notifications not delivered:" << reason;
        m_logLine(QStringLiteral("Notifiche non recapitate: ") + reason);
    }
}
