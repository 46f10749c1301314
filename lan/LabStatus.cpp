#include "lan/LabStatus.h"

#include "core/AlarmBits.h"
#include "core/LinkHealth.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace {

// Two decimals are more than the device measures, and keep the JSON short.
double rounded(float value) {
    return std::round(double(value) * 100.0) / 100.0;
}

} // namespace

LabStatus::LabStatus(const LinkHealth& health, QObject* parent)
    : QObject(parent)
    , m_health(health) {
    qRegisterMetaType<LabStatus::Snapshot>();
    qRegisterMetaType<LabEvent>();
    m_publish.setSingleShot(true);
    setIntervals(Millis(1000), Millis(1000)); // the page, MQTT and the board: once a second
    connect(&m_publish, &QTimer::timeout, this, &LabStatus::publish);
    connect(&m_heartbeat, &QTimer::timeout, this, &LabStatus::heartbeat);
}

void LabStatus::setIntervals(Millis publish, Millis heartbeat) {
    m_publish.setInterval(publish);
    m_heartbeat.setInterval(heartbeat);
}

void LabStatus::start() {
    m_heartbeat.start();
    publish();
}

void LabStatus::stop() {
    m_heartbeat.stop();
    m_publish.stop();
}

LabStatus::Snapshot LabStatus::snapshot() const {
    auto snapshot = std::make_shared<LabSnapshot>(m_state);
    snapshot->takenAtMs = QDateTime::currentMSecsSinceEpoch();
    snapshot->lastMessageAgeMs = m_health.lastAgeMs();
    snapshot->messagesPerSecond = m_health.perSecond();
    snapshot->messagesReceived = m_health.received();
    snapshot->messagesDropped = m_health.dropped();
    snapshot->strangerDatagrams = m_health.strangers();
    return snapshot;
}

void LabStatus::onStatus(const StatusSample& sample) {
    m_state.statusSeen = true;
    m_state.linkUp = true;
    m_state.running = sample.running;
    m_state.paused = sample.paused;
    m_state.phase = sample.phase;
    m_state.temperatureRead = sample.temperatureRead;
    m_state.temperature = rounded(sample.temperature);
    m_state.setPoint = rounded(sample.setPoint);
    m_state.timeLeft = sample.timeLeft;
    // Measured on the phase's duration; with none known (or a time left beyond it) there is none.
    const std::optional<qint32> duration = m_phases.duration(sample.phase);
    if (duration && *duration > 0 && sample.timeLeft >= 0 && sample.timeLeft <= *duration)
        m_state.phaseProgress = 1.0 - double(sample.timeLeft) / double(*duration);
    else
        m_state.phaseProgress.reset();
    m_state.heater = sample.heater;
    m_state.stirrer = sample.stirrer;
    m_state.alarmCode = sample.alarmCode;
    ++m_state.statusMessages;
    changed();
}

void LabStatus::onProcessEvent(const ProcessEvent& e) {
    const qint64 t = e.timeMs;
    if (const auto* status = e.as<Events::StatusDecoded>()) {
        onStatus(status->sample);
    } else if (e.as<Events::CommandSent>()) {
        ++m_state.commandsSent; // counted; shown with the next snapshot
    } else if (const auto* alarm = e.as<Events::AlarmChanged>()) {
        QJsonObject details{{QStringLiteral("bit"), alarm->bit}};
        if (const AlarmBit* known = FindAlarmBit(alarm->bit)) {
            details.insert(QStringLiteral("alarm"), QLatin1String(known->name));
            details.insert(QStringLiteral("label"), QString::fromUtf8(known->label));
        }
        event(alarm->raised ? QStringLiteral("alarm_raised") : QStringLiteral("alarm_cleared"), t,
              details);
    } else if (e.as<Events::EmergencyShown>()) {
        m_state.emergencyPending = true;
        event(QStringLiteral("emergency_stop"), t);
        changed();
    } else if (e.as<Events::EmergencyAcknowledged>()) {
        m_state.emergencyPending = false;
        event(QStringLiteral("emergency_acknowledged"), t);
        changed();
    } else if (e.as<Events::LinkLost>()) {
        m_state.linkUp = false;
        event(QStringLiteral("link_lost"), t);
        changed();
    } else if (e.as<Events::LinkBack>()) {
        m_state.linkUp = true;
        event(QStringLiteral("link_back"), t);
        changed();
    } else if (const auto* phase = e.as<Events::PhaseChanged>()) {
        event(
            QStringLiteral("phase_changed"), t,
            QJsonObject{{QStringLiteral("from"), phase->from}, {QStringLiteral("to"), phase->to}});
    } else if (const auto* named = e.as<Events::PreparationNamed>()) {
        m_state.preparation = named->name; // the name the console shows, as it shows it
        changed();
    } else if (const auto* started = e.as<Events::PreparationStarted>()) {
        QJsonObject details{{QStringLiteral("preparation"), started->name}};
        if (started->id)
            details.insert(QStringLiteral("id"), *started->id);
        if (started->resumed)
            details.insert(QStringLiteral("resumed"), true);
        event(QStringLiteral("preparation_started"), t, details);
        m_state.openPreparation = started->name;
        changed();
    } else if (const auto* ended = e.as<Events::PreparationEnded>()) {
        QJsonObject details{{QStringLiteral("preparation"), ended->name},
                            {QStringLiteral("outcome"), ended->outcome}};
        if (ended->id)
            details.insert(QStringLiteral("id"), *ended->id);
        event(QStringLiteral("preparation_ended"), t, details);
        m_state.openPreparation.clear();
        changed();
    } else if (const auto* device = e.as<Events::DeviceNamed>()) {
        m_state.reportedName = device->name;
        m_state.deviceAddress = device->address;
        changed();
    } else if (const auto* chosen = e.as<Events::DeviceChosen>()) {
        m_state.deviceName = chosen->registryName;
        changed();
    } else if (const auto* address = e.as<Events::DeviceAddressChanged>()) {
        m_state.deviceAddress = address->address;
        changed();
    } else if (const auto* firmware = e.as<Events::FirmwareReported>()) {
        m_state.firmware = firmware->version;
        changed();
    } else if (const auto* phases = e.as<Events::PhaseParametersReported>()) {
        m_phases = phases->phases;
    }
}

void LabStatus::changed() {
    if (m_heartbeat.isActive() && !m_publish.isActive())
        m_publish.start();
}

void LabStatus::publish() {
    m_publish.stop();
    Q_EMIT snapshotReady(snapshot());
}

void LabStatus::heartbeat() {
    if (m_state.statusSeen)
        m_history.append({QDateTime::currentMSecsSinceEpoch(),
                          m_state.temperatureRead ? m_state.temperature : std::nan(""),
                          m_state.setPoint, m_state.phase});
    if (!m_publish.isActive())
        publish();
}

void LabStatus::event(const QString& kind, qint64 timeMs, QJsonObject details) {
    Q_EMIT eventHappened(LabEvent{kind, timeMs, std::move(details)});
}
