#include "core/PreparationTracker.h"

#include "core/AlarmBits.h"
#include "core/Outcome.h"
#include "core/TimeSpan.h"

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
        if (m_unfinished && !m_folding) {
            m_folding = true;
            interruptUnfinished();
            m_folding = false;
        }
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
    // A damaged record may hold any time: the wait is bounded whatever it says.
    const std::optional<qint64> left = TimeSpan::Between(
        nowMs, TimeSpan::SaturatingAdd(unfinished.lastSampleMs, m_resumeWindowMs));
    m_unfinishedDeadline.start(int(std::clamp<qint64>(left.value_or(0), 0, 24LL * 3600 * 1000)));
}

void PreparationTracker::handle(const ProcessEvent& event) {
    if (m_folding) {
        // A listener's reaction: folded once the event being handed out has reached everyone.
        m_waiting.push_back(event);
        return;
    }
    m_folding = true;
    fold(event);
    while (!m_waiting.empty()) {
        const ProcessEvent next = std::move(m_waiting.front());
        m_waiting.pop_front();
        fold(next);
    }
    m_folding = false;
}

void PreparationTracker::fold(const ProcessEvent& received) {
    ProcessEvent event = received;
    before(event);
    apply(event);
    m_deliver(event, m_state);
    after(event);
}

bool PreparationTracker::mayStart() const {
    return !m_state.run && !m_awaitIdle && !m_unfinished && !m_lastName.isEmpty();
}

void PreparationTracker::before(const ProcessEvent& event) {
    const qint64 t = event.timeMs;
    if (const auto* status = event.as<Events::StatusDecoded>()) {
        const StatusSample& sample = status->sample;
        if (m_unfinished)
            resolveUnfinished(sample, t);
        if (mayStart() && sample.running && sample.phase != 3)
            start(m_lastName, t); // a run begins under the name the console holds
    } else if (const auto* command = event.as<Events::CommandSent>()) {
        if (command->text == QLatin1String("RUN") && mayStart() && !m_state.running())
            start(m_lastName, t);
    } else if (const auto* phase = event.as<Events::PhaseChanged>()) {
        // The device's run begins: its status message, which comes next, is the run's.
        if (phase->from == 0 && (phase->to == 1 || phase->to == 2) && mayStart())
            start(m_lastName, t);
    } else if (const auto* named = event.as<Events::PreparationNamed>()) {
        const QString& name = named->name;
        if (name.isEmpty()) {
            m_lastName.clear(); // a stop clears the name just before its "STOP"
        } else if (m_state.run && IsDeviceEcho(m_state.run->name, name)) {
            m_lastName = m_state.run->name;
        } else if (m_unfinished && IsDeviceEcho(m_unfinished->name, name)) {
            m_lastName = m_unfinished->name; // the device still holds it: wait for its status
        } else {
            if (m_unfinished)
                interruptUnfinished();
            m_lastName = name;
            if (m_state.run)
                end(m_sampleAtLoss ? Outcome::DeviceLost : Outcome::Renamed, t);
            start(name, t);
        }
    } else if (event.as<Events::ConsoleClosing>()) {
        if (m_unfinished)
            interruptUnfinished();
        if (m_state.run)
            end(m_sampleAtLoss ? Outcome::DeviceLost : Outcome::ConsoleClosed, t);
    }
}

void PreparationTracker::apply(ProcessEvent& event) {
    ProcessState& s = m_state;
    const qint64 t = event.timeMs;
    event.run = s.run ? s.run->serial : 0;
    if (const auto* status = event.as<Events::StatusDecoded>()) {
        const StatusSample& sample = status->sample;
        s.lastSample = sample;
        s.lastSampleMs = t;
        ++s.statusMessages;
        s.linkUp = true;
        s.linkLostSinceMs.reset();
        m_recordedAlarms.reset(); // from now on, every bit that rises is a new episode
        if (s.run) {
            ++s.run->samples;
            if (sample.temperatureRead &&
                (!s.run->highestTemperature || sample.temperature > *s.run->highestTemperature))
                s.run->highestTemperature = sample.temperature;
            if (sample.running)
                s.run->sawRun = true;
        }
    } else if (event.as<Events::CommandSent>()) {
        ++s.commandsSent;
    } else if (const auto* alarm = event.as<Events::AlarmChanged>()) {
        if (alarm->raised) {
            AlarmEpisode episode;
            episode.sinceMs = t;
            episode.run = event.run;
            episode.carried = m_recordedAlarms && (*m_recordedAlarms & alarm->bit);
            s.alarms[alarm->bit] = episode;
            if (s.run && !episode.carried)
                ++s.run->alarmsRaised;
        } else if (const auto found = s.alarms.find(alarm->bit); found != s.alarms.end()) {
            event.run = found->second.run; // its clear belongs to the run it rose in
            s.alarms.erase(found);
        }
    } else if (event.as<Events::EmergencyShown>()) {
        s.emergency.active = true;
        s.emergency.sinceMs = t;
        s.emergency.run = event.run;
        s.emergency.carried = m_recordedAlarms && (*m_recordedAlarms & Alarm::EmergencyStop);
    } else if (event.as<Events::EmergencyAcknowledged>()) {
        event.run = s.emergency.run; // the acknowledgement belongs to the run it stopped
        s.emergency = EmergencyEpisode();
    } else if (event.as<Events::LinkLost>()) {
        s.linkUp = false;
        s.linkLostSinceMs = t;
        if (s.run && s.running() && !m_sampleAtLoss) {
            m_sampleAtLoss = s.lastSample;
            m_sampleAtLossMs = s.lastSampleMs;
        }
    } else if (event.as<Events::LinkBack>()) {
        s.linkUp = true;
        s.linkLostSinceMs.reset();
    } else if (const auto* named = event.as<Events::PreparationNamed>()) {
        s.preparationName = named->name; // as the console shows it
    } else if (const auto* device = event.as<Events::DeviceNamed>()) {
        s.device.reportedName = device->name;
        if (!device->address.isEmpty()) // a name heard before any address keeps the one known
            s.device.address = device->address;
    } else if (const auto* chosen = event.as<Events::DeviceChosen>()) {
        s.device.registryName = chosen->registryName;
    } else if (const auto* address = event.as<Events::DeviceAddressChanged>()) {
        s.device.address = address->address;
    } else if (const auto* firmware = event.as<Events::FirmwareReported>()) {
        s.device.firmware = firmware->version;
    } else if (const auto* phases = event.as<Events::PhaseParametersReported>()) {
        s.device.phases = phases->phases;
    }
}

void PreparationTracker::after(const ProcessEvent& event) {
    const qint64 t = event.timeMs;
    if (const auto* status = event.as<Events::StatusDecoded>()) {
        afterStatus(status->sample, t);
    } else if (const auto* command = event.as<Events::CommandSent>()) {
        if (command->text == QLatin1String("STOP") && m_state.run) {
            end(Outcome::Stopped, t);
            m_awaitIdle = m_state.running();
        }
    } else if (event.as<Events::EmergencyShown>()) {
        // The stop ends the run there and then; its acknowledgement comes when it comes.
        if (m_state.run && !m_state.emergency.carried) {
            end(Outcome::EmergencyStopped, t);
            m_awaitIdle = true;
        }
    }
}

void PreparationTracker::afterStatus(const StatusSample& sample, qint64 timeMs) {
    if (!sample.running)
        m_awaitIdle = false;
    if (!m_state.run)
        return;
    if (m_sampleAtLoss) {
        // Heard again after the link was lost while it ran.
        if (!sample.running) {
            endAfterLoss(sample, timeMs);
            return;
        }
        m_sampleAtLoss.reset(); // still running: it goes on
    }
    if (sample.running) {
        if (sample.phase == 3) {
            end(Outcome::Completed, timeMs);
            m_awaitIdle = true;
        }
    } else if (m_state.run->sawRun) {
        end(Outcome::Completed, timeMs); // the device stopped by itself at the end of its phases
    }
}

void PreparationTracker::endAfterLoss(const StatusSample& sample, qint64 timeMs) {
    const StatusSample lost = *std::exchange(m_sampleAtLoss, std::nullopt);
    if (sample.phase != 3) {
        // Stopped early without an emergency stop (one would have ended it as it was shown):
        // nothing tells why or when, so it ends where it was last heard.
        end(Outcome::DeviceLost, std::min(m_sampleAtLossMs, timeMs));
        return;
    }
    // Completed while unheard: when the time left at the loss ran out, as far as it is known.
    qint64 leftMs = qint64(std::max(lost.timeLeft, 0)) * 1000;
    if (lost.phase == 1)
        leftMs += qint64(std::max(m_state.device.phases.duration2.value_or(0), 0)) * 1000;
    if (timeMs < m_sampleAtLossMs) { // a clock set back meanwhile: no order to go by
        end(Outcome::Completed, timeMs);
        return;
    }
    end(Outcome::Completed,
        std::clamp(TimeSpan::SaturatingAdd(m_sampleAtLossMs, leftMs), m_sampleAtLossMs, timeMs));
}

bool PreparationTracker::sameDevice(const Unfinished& unfinished) const {
    const DeviceContext& device = m_state.device;
    if (!unfinished.deviceAddress.isEmpty() && !device.address.isEmpty())
        return unfinished.deviceAddress == device.address;
    if (!unfinished.deviceName.isEmpty() && !device.name().isEmpty())
        return unfinished.deviceName == device.name() ||
               unfinished.deviceName == device.reportedName;
    return true; // nothing tells them apart
}

void PreparationTracker::resolveUnfinished(const StatusSample& sample, qint64 timeMs) {
    const Unfinished unfinished = *m_unfinished;
    const std::optional<qint64> since = TimeSpan::Between(unfinished.lastSampleMs, timeMs);
    // A last sample far in the future is a damaged record, not a run to take up.
    const bool inTime = since && *since <= m_resumeWindowMs && *since >= -m_resumeWindowMs;
    if (sample.running && sample.phase != 3 && inTime && sameDevice(unfinished))
        resume(unfinished, timeMs);
    else
        interruptUnfinished();
}

void PreparationTracker::start(const QString& name, qint64 timeMs) {
    ProcessRun run;
    run.serial = m_nextSerial++;
    run.id = m_ids ? m_ids() : std::nullopt;
    run.name = name;
    run.startedMs = timeMs;
    m_state.run = run;
    m_awaitIdle = false;
    m_sampleAtLoss.reset();
    m_deliver(ProcessEvent{timeMs, Events::PreparationStarted{run.id, name, false}, run.serial},
              m_state);
}

void PreparationTracker::resume(const Unfinished& unfinished, qint64 timeMs) {
    m_unfinished.reset();
    m_unfinishedDeadline.stop();
    ProcessRun run;
    run.serial = m_nextSerial++;
    run.id = unfinished.id;
    run.name = unfinished.name;
    run.startedMs = unfinished.startedMs;
    run.resumed = true;
    run.sawRun = true;
    m_state.run = run;
    m_lastName = unfinished.name;
    m_awaitIdle = false;
    m_deliver(ProcessEvent{timeMs, Events::PreparationStarted{unfinished.id, unfinished.name, true},
                           run.serial},
              m_state);
}

void PreparationTracker::end(const QString& outcome, qint64 timeMs) {
    ProcessRun run = *std::exchange(m_state.run, std::nullopt);
    run.outcome = outcome;
    run.endedMs = timeMs;
    m_sampleAtLoss.reset();
    Events::PreparationEnded ended;
    ended.id = run.id;
    ended.name = run.name;
    ended.outcome = outcome;
    ended.startedMs = run.startedMs;
    ended.samples = run.samples;
    ended.highestTemperature = run.highestTemperature;
    ended.alarmsRaised = run.alarmsRaised;
    const qint64 serial = run.serial;
    m_state.lastRun = std::move(run);
    m_deliver(ProcessEvent{timeMs, std::move(ended), serial}, m_state);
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
    ended.outcome = Outcome::Interrupted;
    ended.startedMs = unfinished.startedMs;
    // Closed at its last sample: nothing is known of the run after that. It was never this
    // console's run, so it has no serial.
    m_deliver(ProcessEvent{unfinished.lastSampleMs, std::move(ended)}, m_state);
}
