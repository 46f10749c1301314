#include "core/PreparationTracker.h"

#include <QDateTime>
#include <algorithm>

namespace {

// The device keeps ASCII: each run of other letters comes back as question marks (one per byte
// or per letter, depending on its encoding), so both sides are compared with every such run, and
// every run of "?", folded into one "?".
QString Folded(const QString& text) {
    QString folded;
    folded.reserve(text.size());
    bool inRun = false;
    for (const QChar c : text) {
        const bool other = c.unicode() >= 128 || c == QLatin1Char('?');
        if (other && inRun)
            continue;
        inRun = other;
        folded += other ? QLatin1Char('?') : c;
    }
    return folded;
}

} // namespace

PreparationTracker::PreparationTracker(Deliver deliver, qint64 resumeWindowMs, QObject* parent)
    : QObject(parent)
    , m_deliver(std::move(deliver))
    , m_resumeWindowMs(resumeWindowMs) {
    m_unfinishedDeadline.setSingleShot(true);
    connect(&m_unfinishedDeadline, &QTimer::timeout, this, [this] {
        interruptUnfinished();
        for (const ProcessEvent& event : std::exchange(m_before, {}))
            m_deliver(event);
    });
}

bool PreparationTracker::IsDeviceEcho(const QString& name, const QString& echo) {
    if (name.isEmpty() || echo.isEmpty())
        return false;
    if (echo == name)
        return true;
    const QString folded = Folded(name);
    const QString foldedEcho = Folded(echo);
    if (foldedEcho == folded)
        return true;
    // Cut by the device: a long enough beginning of the name, possibly inside a run of "?".
    return echo.size() >= kShortestCut && folded.startsWith(foldedEcho);
}

void PreparationTracker::setUnfinished(const Unfinished& unfinished, qint64 nowMs) {
    m_unfinished = unfinished;
    const qint64 left = unfinished.lastSampleMs + m_resumeWindowMs - nowMs;
    m_unfinishedDeadline.start(int(std::clamp<qint64>(left, 0, 24LL * 3600 * 1000)));
}

void PreparationTracker::handle(const ProcessEvent& event) {
    const qint64 t = event.timeMs;
    if (const auto* status = event.as<Events::StatusDecoded>()) {
        onStatus(status->sample, t);
    } else if (const auto* command = event.as<Events::CommandSent>()) {
        if (command->text == QLatin1String("STOP") && m_open) {
            end(QStringLiteral("stopped"), t, false);
            m_awaitIdle = m_running;
        }
    } else if (const auto* alarm = event.as<Events::AlarmChanged>()) {
        if (alarm->raised && m_open)
            ++m_open->alarms;
    } else if (event.as<Events::EmergencyShown>()) {
        m_emergencyPending = true;
        if (m_open)
            m_open->emergency = true;
    } else if (event.as<Events::EmergencyAcknowledged>()) {
        m_emergencyPending = false;
        if (m_open && m_open->sawRun && !m_running)
            end(QStringLiteral("stopped"), t, false);
    } else if (event.as<Events::LinkLost>()) {
        if (m_open && m_running)
            m_open->lost = true;
    } else if (const auto* named = event.as<Events::PreparationNamed>()) {
        const QString& name = named->name;
        if (name.isEmpty()) {
            m_lastName.clear(); // a stop clears the name just before its "STOP"
        } else if (m_open && IsDeviceEcho(m_open->name, name)) {
            m_lastName = m_open->name;
        } else if (m_unfinished && IsDeviceEcho(m_unfinished->name, name)) {
            m_lastName = m_unfinished->name; // the device still holds it: wait for its status
        } else {
            if (m_unfinished)
                interruptUnfinished();
            m_lastName = name;
            if (m_open)
                end(m_open->lost ? QStringLiteral("device_lost") : QStringLiteral("renamed"), t,
                    true);
            start(name, t);
        }
    } else if (const auto* device = event.as<Events::DeviceNamed>()) {
        m_device.reportedName = device->name;
        if (!device->address.isEmpty())
            m_device.address = device->address;
    } else if (const auto* chosen = event.as<Events::DeviceChosen>()) {
        m_device.registryName = chosen->registryName;
    } else if (const auto* address = event.as<Events::DeviceAddressChanged>()) {
        m_device.address = address->address;
    } else if (const auto* firmware = event.as<Events::FirmwareReported>()) {
        m_device.firmware = firmware->version;
    } else if (const auto* phases = event.as<Events::PhaseParametersReported>()) {
        m_device.phases = phases->phases;
    } else if (event.as<Events::ConsoleClosing>()) {
        if (m_unfinished)
            interruptUnfinished();
        if (m_open)
            end(m_open->lost ? QStringLiteral("device_lost") : QStringLiteral("console_closed"), t,
                true);
    }

    for (const ProcessEvent& before : std::exchange(m_before, {}))
        m_deliver(before);
    m_deliver(event);
    for (const ProcessEvent& after : std::exchange(m_after, {}))
        m_deliver(after);
}

void PreparationTracker::onStatus(const StatusSample& sample, qint64 timeMs) {
    if (m_unfinished)
        resolveUnfinished(&sample, timeMs);
    if (!m_open && sample.running && !m_awaitIdle && sample.phase != 3 && !m_lastName.isEmpty())
        start(m_lastName, timeMs); // a run begins under the name the console holds
    m_running = sample.running;
    if (!sample.running)
        m_awaitIdle = false;
    if (!m_open)
        return;
    ++m_open->samples;
    if (sample.temperatureRead && (!m_open->highest || sample.temperature > *m_open->highest))
        m_open->highest = sample.temperature;
    if (m_open->lost) {
        // The device is heard again after the link was lost while it ran.
        m_open->lost = false;
        if (!sample.running) {
            end(QStringLiteral("device_lost"), timeMs, false);
            return;
        }
    }
    if (sample.running) {
        m_open->sawRun = true;
        if (sample.phase == 3) {
            end(QStringLiteral("completed"), timeMs, false);
            m_awaitIdle = true;
        }
    } else if (m_open->sawRun && !m_emergencyPending) {
        // The device stopped by itself: at the end of its procedure, or on its emergency stop
        // (then the preparation waits for the operator's acknowledgement, part of its journal).
        end(m_open->emergency ? QStringLiteral("stopped") : QStringLiteral("completed"), timeMs,
            false);
    }
}

bool PreparationTracker::sameDevice(const Unfinished& unfinished) const {
    if (!unfinished.deviceAddress.isEmpty() && !m_device.address.isEmpty())
        return unfinished.deviceAddress == m_device.address;
    if (!unfinished.deviceName.isEmpty() && !m_device.name().isEmpty())
        return unfinished.deviceName == m_device.name() ||
               unfinished.deviceName == m_device.reportedName;
    return true; // nothing tells them apart
}

void PreparationTracker::resolveUnfinished(const StatusSample* sample, qint64 timeMs) {
    const Unfinished unfinished = *m_unfinished;
    const bool inTime = timeMs - unfinished.lastSampleMs <= m_resumeWindowMs;
    if (sample && sample->running && sample->phase != 3 && inTime && sameDevice(unfinished))
        resume(unfinished, timeMs);
    else
        interruptUnfinished();
}

void PreparationTracker::start(const QString& name, qint64 timeMs) {
    Open open;
    open.recordId = m_ids ? m_ids() : std::nullopt;
    open.name = name;
    open.startedMs = timeMs;
    m_open = open;
    m_awaitIdle = false;
    m_before.push_back(
        ProcessEvent{timeMs, Events::PreparationStarted{open.recordId, name, m_device, false}});
}

void PreparationTracker::resume(const Unfinished& unfinished, qint64 timeMs) {
    m_unfinished.reset();
    m_unfinishedDeadline.stop();
    Open open;
    open.recordId = unfinished.id;
    open.name = unfinished.name;
    open.startedMs = unfinished.startedMs;
    open.sawRun = true;
    m_open = open;
    m_lastName = unfinished.name;
    m_awaitIdle = false;
    m_before.push_back(ProcessEvent{
        timeMs, Events::PreparationStarted{unfinished.id, unfinished.name, m_device, true}});
}

void PreparationTracker::end(const QString& outcome, qint64 timeMs, bool beforeCause) {
    Events::PreparationEnded ended;
    ended.id = m_open->recordId;
    ended.name = m_open->name;
    ended.outcome = outcome;
    ended.startedMs = m_open->startedMs;
    ended.samples = m_open->samples;
    ended.highestTemperature = m_open->highest;
    ended.alarmsRaised = m_open->alarms;
    m_open.reset();
    (beforeCause ? m_before : m_after).push_back(ProcessEvent{timeMs, std::move(ended)});
}

void PreparationTracker::interruptUnfinished() {
    const Unfinished unfinished = *m_unfinished;
    m_unfinished.reset();
    m_unfinishedDeadline.stop();
    if (m_lastName == unfinished.name)
        m_lastName.clear();
    Events::PreparationEnded ended;
    ended.id = unfinished.id;
    ended.name = unfinished.name;
    ended.outcome = QStringLiteral("interrupted");
    ended.startedMs = unfinished.startedMs;
    // Closed at its last sample: nothing is known of the run after that.
    m_before.push_back(ProcessEvent{unfinished.lastSampleMs, std::move(ended)});
}
