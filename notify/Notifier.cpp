/*
 * Turns the session's process events into notifications and hands them to a NotificationSender,
 * whose own thread delivers them. onProcessEvent filters each event by kind, by the events the
 * settings want and by the RepeatLimiter, then builds a Message: a closure still waiting for the
 * reactor's name. tell sends it at once, or parks it in m_waiting while start-up is unfinished and
 * the device is unnamed; release flushes the parked ones on ConsoleStarted, ConsoleClosing or a
 * naming event. The sender's state changes come back through the Qt event queue to stateChanged,
 * which logs only real changes.
 */
#include "notify/Notifier.h"

#include "core/AlarmBits.h"
#include "core/LogCategories.h"
#include "core/Outcome.h"
#include "notify/MailChannel.h"
#include "notify/WebhookChannel.h"

#include <QMetaObject>

namespace {

// The link's key beside the alarm bits, which are never 0.
constexpr int kLinkKey = 0;

// One channel per configured destination, webhook first: none, one or two.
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

// m_repeats gets the repeat interval as a millisecond count, the same unit as the events' timeMs.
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
            // The callback runs on the sender's thread; the queued call makes stateChanged run on
            // this object's thread, so m_delivering and the log are touched only there.
            QMetaObject::invokeMethod(
                this,
                [this, delivering, reason = std::move(reason)] {
                    stateChanged(delivering, reason);
                },
                Qt::QueuedConnection);
        });
}

// Queued messages get closeGrace to leave even when stop was never called.
Notifier::~Notifier() {
    stop();
}

void Notifier::stop() {
    if (m_sender)
        m_sender->stop(m_limits.closeGrace);
}

// An unnamed device still gets a readable reactor; during start-up tell parks the message instead
// of using this placeholder.
QString Notifier::Reactor(const ProcessState& state) {
    const QString name = state.device.name();
    return name.isEmpty() ? QStringLiteral("reattore senza nome") : name;
}

// No temperature without a sample or when the last one was not read; otherwise the last sample's
// value, however old.
std::optional<float> Notifier::Temperature(const ProcessState& state) {
    if (!state.lastSample || !state.lastSample->temperatureRead)
        return std::nullopt;
    return state.lastSample->temperature;
}

QString Notifier::RunName(const ProcessState& state, qint64 serial) {
    const ProcessRun* run = state.runOf(serial);
    return run ? run->name : QString();
}

// Parks only while start-up is not done and the device has no name; after start-up an unnamed
// device gets the placeholder from Reactor. At most kMaxWaiting (16) wait; a 17th is dropped with
// a warning.
void Notifier::tell(const ProcessState& state, Message message) {
    if (!m_started && state.device.name().isEmpty()) {
        // The registry is read a moment after the ports open: the name comes soon.
        if (m_waiting.size() < kMaxWaiting)
            m_waiting.push_back(std::move(message));
        else
            qCWarning(lcNotify) << "a notification of the start-up was dropped: too many waiting";
        return;
    }
    send(message(Reactor(state)));
}

// std::exchange empties m_waiting first, so a later release sends none twice; each parked message
// is built with the name the state has now.
void Notifier::release(const ProcessState& state) {
    for (const Message& message : std::exchange(m_waiting, {}))
        send(message(Reactor(state)));
}

void Notifier::onProcessEvent(const ProcessEvent& event, const ProcessState& state) {
    const qint64 t = event.timeMs;
    if (event.as<Events::StatusDecoded>())
        return; // per datagram: nothing at all
    if (const auto* alarm = event.as<Events::AlarmChanged>()) {
        // The emergency stop is told as itself; bits without a meaning are ignored, and so is an
        // episode the record saw begin before this console started.
        const auto episode = state.alarms.find(alarm->bit);
        // Only a rise is told. A cleared bit, the emergency bit (told by EmergencyShown), an
        // unknown bit, one missing from state.alarms, a carried episode or unwanted alarms all
        // return before the limiter, using up no repeat slot.
        if (!alarm->raised || alarm->bit == Alarm::EmergencyStop || !FindAlarmBit(alarm->bit) ||
            episode == state.alarms.end() || episode->second.carried ||
            !m_settings.wants(NotifySettings::Alarm))
            return;
        // Asked last, so every alarm it holds back is counted in the next message's times.
        if (const auto times = m_repeats.admit(alarm->bit, t)) {
            // For the bit reporting an unread temperature, the event's temperature is left out
            // rather than shown.
            const std::optional<float> temperature = alarm->bit == Alarm::TemperatureNotRead
                                                         ? std::nullopt
                                                         : std::optional<float>(alarm->temperature);
            tell(state, [this, bit = alarm->bit, temperature, n = *times, t](const QString& r) {
                return m_texts.alarmRaised(r, bit, temperature, n, t);
            });
        }
    } else if (event.as<Events::EmergencyShown>()) {
        if (state.emergency.carried || !m_settings.wants(NotifySettings::Emergency))
            return;
        if (const auto times = m_repeats.admit(Alarm::EmergencyStop, t))
            tell(state, [this, preparation = RunName(state, event.run),
                         temperature = Temperature(state), n = *times, t](const QString& r) {
                return m_texts.emergencyStop(r, preparation, temperature, n, t);
            });
    } else if (event.as<Events::LinkLost>()) {
        if (!state.run || !state.running() || !m_settings.wants(NotifySettings::Link))
            return;
        // A loss held back by the repeat limit has no return told either.
        if (const auto times = m_repeats.admit(kLinkKey, t)) {
            // Set only when the loss is told, so a LinkBack after an untold loss sends nothing.
            m_lostDuring = state.run->name;
            tell(state, [this, preparation = state.run->name, temperature = Temperature(state),
                         n = *times, t](const QString& r) {
                return m_texts.linkLost(r, preparation, temperature, n, t);
            });
        }
    } else if (event.as<Events::LinkBack>()) {
        // std::exchange clears m_lostDuring, so one return is told per told loss and a second
        // LinkBack sends nothing.
        if (!m_lostDuring.isEmpty())
            tell(state, [this, preparation = std::exchange(m_lostDuring, QString()),
                         t](const QString& r) { return m_texts.linkBack(r, preparation, t); });
    } else if (const auto* ended = event.as<Events::PreparationEnded>()) {
        // Closing ends the open preparation just before ConsoleClosing: told with it.
        if (ended->outcome == Outcome::ConsoleClosed)
            m_closedByClosing = *ended;
        else if (m_settings.wants(NotifySettings::Ended))
            tell(state, [this, ended = *ended, t](const QString& r) {
                return m_texts.preparationEnded(r, ended, t);
            });
    } else if (event.as<Events::ConsoleStarted>()) {
        m_started = true;
        release(state);
    } else if (event.as<Events::ConsoleClosing>()) {
        m_started = true; // nothing waits past the close
        release(state);
        // No console_closed ending was stored: nothing more to tell.
        if (!m_closedByClosing)
            return;
        // The stored ending is cleared, so it is told once: as a closing while a run is still
        // running and closings are wanted, otherwise as a plain ending if endings are wanted.
        const Events::PreparationEnded ended = *std::exchange(m_closedByClosing, std::nullopt);
        if (state.running() && m_settings.wants(NotifySettings::Closing))
            send(m_texts.consoleClosing(Reactor(state), ended, t));
        else if (m_settings.wants(NotifySettings::Ended))
            send(m_texts.preparationEnded(Reactor(state), ended, t));
    } else if (event.as<Events::DeviceNamed>() || event.as<Events::DeviceChosen>()) {
        // A naming event releases only once a name is actually there.
        if (!state.device.name().isEmpty())
            release(state);
    }
}

void Notifier::send(const Notification& notification) {
    qCDebug(lcNotify).noquote() << "notification:" << notification.title;
    m_sender->post(notification);
}

// m_delivering starts true, so a first report of delivering logs nothing; only real changes reach
// the log.
void Notifier::stateChanged(bool delivering, const QString& reason) {
    if (delivering == m_delivering)
        return;
    m_delivering = delivering;
    if (delivering) {
        // The sender's counters as they stand at this change.
        qCInfo(lcNotify).noquote() << "notifications delivered again;" << m_sender->dropped()
                                   << "dropped from full queues," << m_sender->refused()
                                   << "refused by the servers so far";
        m_logLine(QStringLiteral("Notifiche di nuovo recapitate"));
    } else {
        qCWarning(lcNotify).noquote() << "notifications not delivered:" << reason;
        m_logLine(QStringLiteral("Notifiche non recapitate: ") + reason);
    }
}
