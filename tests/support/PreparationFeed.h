#pragma once

// A recorder fed as the session feeds it: each event stamped with the test's clock, through the
// process fold that keeps the state and decides where preparations start and end. For the tests and
// the benchmarks that record without a whole console.

#include "core/PreparationTracker.h"
#include "record/Recorder.h"

#include <QDateTime>
#include <functional>
#include <memory>

class PreparationFeed {
public:
    using Now = std::function<qint64()>;

    PreparationFeed(Recorder& recorder, Now now, qint64 resumeWindowMs = 30 * 60 * 1000)
        : m_recorder(recorder)
        , m_now(std::move(now))
        , m_tracker([this](const ProcessEvent& e,
                           const ProcessState& s) { m_recorder.onProcessEvent(e, s); },
                    resumeWindowMs) {
        m_tracker.setIdSource(std::bind_front(&Recorder::newPreparationId, &m_recorder));
        if (const auto unfinished = m_recorder.unfinished())
            m_tracker.setUnfinished(*unfinished, m_now());
        if (const auto alarms = m_recorder.lastAlarmCode())
            m_tracker.setRecordedAlarms(*alarms);
    }

    // The device as the console came to know it: its name, address, firmware and phases.
    void device(const PreparationContext& context) {
        happen(Events::DeviceAddressChanged{context.deviceAddress});
        happen(Events::DeviceChosen{context.deviceName});
        happen(Events::FirmwareReported{context.firmware});
        happen(Events::PhaseParametersReported{PhaseParameters{
            context.setPoint1, context.duration1, context.setPoint2, context.duration2}});
    }

    void happen(ProcessEventData what) { m_tracker.handle(ProcessEvent{m_now(), std::move(what)}); }
    void status(const StatusSample& sample) { happen(Events::StatusDecoded{sample}); }
    void command(const QString& text, CommandOrigin origin) {
        happen(Events::CommandSent{text, origin});
    }
    void alarm(qint32 bit, bool raised) { happen(Events::AlarmChanged{bit, raised, 0}); }
    void phase(int from, int to) { happen(Events::PhaseChanged{from, to}); }
    void named(const QString& name) { happen(Events::PreparationNamed{name}); }
    void closing() { happen(Events::ConsoleClosing{}); }

    PreparationTracker& tracker() { return m_tracker; }

private:
    Recorder& m_recorder;
    Now m_now;
    PreparationTracker m_tracker;
};
