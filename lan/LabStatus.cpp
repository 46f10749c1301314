#include "lan/LabStatus.h"

#include "core/LinkHealth.h"
#include "lan/AlarmBits.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace {

// Two decimals are more than the device measures, and keep the JSON short.
double rounded(float value) {
    return std::round(double(value) * 100.0) / 100.0;
}

} // namespace

LabStatus::LabStatus(const LinkHealth& health, std::function<QString()> registryName,
                     QObject* parent)
    : QObject(parent)
    , m_health(health)
    , m_registryName(std::move(registryName)) {
    qRegisterMetaType<LabStatus::Snapshot>();
    qRegisterMetaType<LabEvent>();
    m_publish.setSingleShot(true);
    setIntervals(Millis(250), Millis(1000));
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
    if (m_registryName)
        snapshot->deviceName = m_registryName();
    snapshot->lastMessageAgeMs = m_health.lastAgeMs();
    snapshot->messagesPerSecond = m_health.perSecond();
    snapshot->messagesReceived = m_health.received();
    return snapshot;
}

void LabStatus::onStatus(const StatusSample& sample) {
    if (sample.phase != m_state.phase || sample.timeLeft > m_phaseLongest)
        m_phaseLongest = sample.timeLeft;
    m_state.statusSeen = true;
    m_state.linkUp = true;
    m_state.running = sample.running;
    m_state.paused = sample.paused;
    m_state.phase = sample.phase;
    m_state.temperatureRead = sample.temperatureRead;
    m_state.temperature = rounded(sample.temperature);
    m_state.setPoint = rounded(sample.setPoint);
    m_state.timeLeft = sample.timeLeft;
    m_state.phaseProgress =
        m_phaseLongest > 0
            ? std::clamp(1.0 - double(sample.timeLeft) / double(m_phaseLongest), 0.0, 1.0)
            : 0.0;
    m_state.heater = sample.heater;
    m_state.stirrer = sample.stirrer;
    m_state.alarmCode = sample.alarmCode;
    ++m_state.statusMessages;
    changed();
}

void LabStatus::onCommandSent() {
    ++m_state.commandsSent; // counted; shown with the next snapshot
}

void LabStatus::onAlarmChanged(qint32 bit, bool raised) {
    const AlarmBit* known = FindAlarmBit(bit);
    QJsonObject details{{QStringLiteral("bit"), bit}};
    if (known) {
        details.insert(QStringLiteral("alarm"), QLatin1String(known->name));
        details.insert(QStringLiteral("label"), QString::fromUtf8(known->label));
    }
    event(raised ? QStringLiteral("alarm_raised") : QStringLiteral("alarm_cleared"), details);
}

void LabStatus::onEmergencyShown() {
    m_state.emergencyPending = true;
    event(QStringLiteral("emergency_stop"));
    changed();
}

void LabStatus::onEmergencyAcknowledged() {
    m_state.emergencyPending = false;
    event(QStringLiteral("emergency_acknowledged"));
    changed();
}

void LabStatus::onLinkLost() {
    m_state.linkUp = false;
    event(QStringLiteral("link_lost"));
    changed();
}

void LabStatus::onLinkBack() {
    m_state.linkUp = true;
    event(QStringLiteral("link_back"));
    changed();
}

void LabStatus::onPhaseChanged(int from, int to) {
    event(QStringLiteral("phase_changed"),
          QJsonObject{{QStringLiteral("from"), from}, {QStringLiteral("to"), to}});
}

void LabStatus::onPreparationNamed(const QString& name) {
    if (name == m_state.preparation)
        return;
    if (!m_state.preparation.isEmpty())
        event(QStringLiteral("preparation_ended"),
              QJsonObject{{QStringLiteral("preparation"), m_state.preparation}});
    m_state.preparation = name;
    if (!name.isEmpty())
        event(QStringLiteral("preparation_started"),
              QJsonObject{{QStringLiteral("preparation"), name}});
    changed();
}

void LabStatus::onDeviceNamed(const QString& name, const QString& ip) {
    m_state.reportedName = name;
    m_state.deviceAddress = ip;
    changed();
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

void LabStatus::event(const QString& kind, QJsonObject details) {
    Q_EMIT eventHappened(LabEvent{kind, QDateTime::currentMSecsSinceEpoch(), std::move(details)});
}
