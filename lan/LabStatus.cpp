/*
 * Builds the lab network's view of the console from the process events the session's fold delivers
 * on the UI thread. Each event stores a pointer to the fold's state. Events that matter arm a
 * single-shot timer (changed), and the next publish reads that state into a new, immutable
 * LabSnapshot sent through snapshotReady. A heartbeat timer adds a history point and republishes,
 * so the message ages and rates move on even when nothing changes. Alarms, emergencies, link
 * changes, phases and preparations also go out as LabEvents through eventHappened.
 */
#include "lan/LabStatus.h"

#include "core/AlarmBits.h"
#include "core/LinkHealth.h"
#include "core/Outcome.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace {

// Two decimals are more than the device measures, and keep the JSON short.
double rounded(float value) {
    // Example: 21.456 becomes 2145.6, which rounds to 2146 and gives 21.46.
    return std::round(double(value) * 100.0) / 100.0;
}

} // namespace

LabStatus::LabStatus(const LinkHealth& health, QObject* parent)
    : QObject(parent)
    , m_health(health) {
    // Queued connections to receivers on other threads need these types registered.
    qRegisterMetaType<LabStatus::Snapshot>();
    qRegisterMetaType<LabEvent>();
    // It is single-shot, so however many changes arrive within one interval, only one snapshot
    // follows.
    m_publish.setSingleShot(true);
    // Both timers are set to 1000 ms here; setIntervals can change them before or after start.
    setIntervals(Millis(1000), Millis(1000)); // the page, MQTT and the board: once a second
    connect(&m_publish, &QTimer::timeout, this, &LabStatus::publish);
    connect(&m_heartbeat, &QTimer::timeout, this, &LabStatus::heartbeat);
}

void LabStatus::setIntervals(Millis publish, Millis heartbeat) {
    m_publish.setInterval(publish);
    m_heartbeat.setInterval(heartbeat);
}

// The immediate publish gives receivers a snapshot at once, without waiting a heartbeat.
void LabStatus::start() {
    m_heartbeat.start();
    publish();
}

void LabStatus::stop() {
    m_heartbeat.stop();
    m_publish.stop();
}

LabStatus::Snapshot LabStatus::snapshot() const {
    // Each call makes a new object that is never changed after it is returned, so other threads
    // only read it.
    auto snapshot = std::make_shared<LabSnapshot>();
    snapshot->pageUrl = m_pageUrl;
    // Before the first event there is no state: only the page URL and the link health figures
    // below are filled in.
    if (m_process) {
        const ProcessState& p = *m_process;
        snapshot->deviceName = p.device.registryName;
        snapshot->reportedName = p.device.reportedName;
        snapshot->deviceAddress = p.device.address;
        snapshot->firmware = p.device.firmware;
        snapshot->preparation = p.preparationName; // the name the console shows, as it shows it
        if (p.run)
            snapshot->openPreparation = p.run->name;
        // An emergency stop ends its run at once, but until it is acknowledged the lab is told
        // which preparation it stopped (the alerts keep their label).
        else if (p.emergency.active)
            if (const ProcessRun* stopped = p.runOf(p.emergency.run))
                snapshot->openPreparation = stopped->name;
        if (p.lastRun) {
            snapshot->lastPreparation = p.lastRun->name;
            snapshot->lastOutcome = p.lastRun->outcome;
        }
        snapshot->linkUp = p.linkUp;
        snapshot->emergencyPending = p.emergency.active;
        snapshot->commandsSent = p.commandsSent;
        snapshot->statusMessages = p.statusMessages;
        // Without a decoded status, statusSeen stays false and every process value keeps its
        // default.
        if (const std::optional<StatusSample>& sample = p.lastSample) {
            snapshot->statusSeen = true;
            snapshot->running = sample->running;
            snapshot->paused = sample->paused;
            snapshot->phase = sample->phase;
            snapshot->temperatureRead = sample->temperatureRead;
            snapshot->temperature = rounded(sample->temperature);
            snapshot->setPoint = rounded(sample->setPoint);
            snapshot->timeLeft = sample->timeLeft;
            // Measured on the phase's duration; with none known (or a time left beyond it) there
            // is none.
            const std::optional<qint32> duration = p.device.phases.duration(sample->phase);
            // Example: duration 600 and time left 150 give progress 0.75. A time left of 700 gives
            // no progress.
            if (duration && *duration > 0 && sample->timeLeft >= 0 && sample->timeLeft <= *duration)
                snapshot->phaseProgress = 1.0 - double(sample->timeLeft) / double(*duration);
            snapshot->heater = sample->heater;
            snapshot->stirrer = sample->stirrer;
            snapshot->alarmCode = sample->alarmCode;
        }
    }
    // These are read from LinkHealth on every snapshot, whether or not a process state is known
    // yet.
    snapshot->takenAtMs = QDateTime::currentMSecsSinceEpoch();
    snapshot->lastMessageAgeMs = m_health.lastAgeMs();
    snapshot->messagesPerSecond = m_health.perSecond();
    snapshot->messagesReceived = m_health.received();
    snapshot->messagesDropped = m_health.dropped();
    snapshot->strangerDatagrams = m_health.strangers();
    return snapshot;
}

void LabStatus::onProcessEvent(const ProcessEvent& e, const ProcessState& state) {
    // The pointer is kept for snapshot() and heartbeat(), which read the fold's live state between
    // events.
    m_process = &state;
    const qint64 t = e.timeMs;
    // These change only what the snapshot shows, so no event is sent.
    if (e.as<Events::StatusDecoded>() || e.as<Events::PreparationNamed>() ||
        e.as<Events::DeviceNamed>() || e.as<Events::DeviceChosen>() ||
        e.as<Events::DeviceAddressChanged>() || e.as<Events::FirmwareReported>()) {
        changed();
    } else if (const auto* alarm = e.as<Events::AlarmChanged>()) {
        // An unknown bit still gets an event carrying just its number.
        QJsonObject details{{QStringLiteral("bit"), alarm->bit}};
        if (const AlarmBit* known = FindAlarmBit(alarm->bit)) {
            details.insert(QStringLiteral("alarm"), QLatin1String(known->name));
            details.insert(QStringLiteral("label"), QString::fromUtf8(known->label));
        }
        // The alarm change is only passed on as an event. It does not ask for a new snapshot here.
        event(alarm->raised ? QStringLiteral("alarm_raised") : QStringLiteral("alarm_cleared"), t,
              details);
    } else if (e.as<Events::EmergencyShown>()) {
        event(QStringLiteral("emergency_stop"), t);
        changed();
    } else if (e.as<Events::EmergencyAcknowledged>()) {
        event(QStringLiteral("emergency_acknowledged"), t);
        changed();
    } else if (e.as<Events::LinkLost>()) {
        event(QStringLiteral("link_lost"), t);
        changed();
    } else if (e.as<Events::LinkBack>()) {
        event(QStringLiteral("link_back"), t);
        changed();
    } else if (const auto* phase = e.as<Events::PhaseChanged>()) {
        event(
            QStringLiteral("phase_changed"), t,
            QJsonObject{{QStringLiteral("from"), phase->from}, {QStringLiteral("to"), phase->to}});
    } else if (const auto* started = e.as<Events::PreparationStarted>()) {
        QJsonObject details{{QStringLiteral("preparation"), started->name}};
        // The id and the resumed flag are added only when present, so receivers find the keys
        // absent otherwise.
        if (started->id)
            details.insert(QStringLiteral("id"), *started->id);
        if (started->resumed)
            details.insert(QStringLiteral("resumed"), true);
        event(QStringLiteral("preparation_started"), t, details);
        changed();
    } else if (const auto* ended = e.as<Events::PreparationEnded>()) {
        QJsonObject details{{QStringLiteral("preparation"), ended->name},
                            {QStringLiteral("outcome"), ended->outcome},
                            {QStringLiteral("outcome_text"), Outcome::Italian(ended->outcome)}};
        if (ended->id)
            details.insert(QStringLiteral("id"), *ended->id);
        event(QStringLiteral("preparation_ended"), t, details);
        changed();
    }
}

void LabStatus::changed() {
    // Before start() or after stop() the heartbeat is inactive, so changes publish nothing. A
    // timer already running is left as it is, so its deadline is not pushed back.
    if (m_heartbeat.isActive() && !m_publish.isActive())
        m_publish.start();
}

void LabStatus::publish() {
    // Stopping the timer here means a publish from start() or heartbeat() also cancels a pending
    // one.
    m_publish.stop();
    Q_EMIT snapshotReady(snapshot());
}

void LabStatus::heartbeat() {
    if (m_process && m_process->lastSample) {
        const StatusSample& sample = *m_process->lastSample;
        // An unread temperature is stored as NaN, so the history keeps the point without a value.
        m_history.append({QDateTime::currentMSecsSinceEpoch(),
                          sample.temperatureRead ? rounded(sample.temperature) : std::nan(""),
                          rounded(sample.setPoint), sample.phase});
    }
    // When a change-triggered publish is pending, it is left to carry the fresh ages instead of
    // publishing twice.
    if (!m_publish.isActive())
        publish();
}

void LabStatus::event(const QString& kind, qint64 timeMs, QJsonObject details) {
    Q_EMIT eventHappened(LabEvent{kind, timeMs, std::move(details)});
}
