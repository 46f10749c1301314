/*
 * Turns the console's process events into RecordBatch rows and hands them to a RecordWriter on a
 * timer. onProcessEvent routes each event: status messages become samples, the rest become events,
 * and starts, ends and device renames also become preparation ops. Rows are keyed either by their
 * run's key in m_runKeys or by a per-device, per-day key from dayKey; negative keys are local, and
 * the writer maps them to row ids. The constructor reads the writer's startup summary to seed the
 * id counter and to close preparations that earlier consoles left open.
 */
#include "record/Recorder.h"

#include "core/AlarmBits.h"
#include "record/OperatorName.h"
#include "record/RecordSchema.h"

Recorder::Recorder(const ConsoleConfig& config, Log log, RecordWriter::Limits limits,
                   QObject* parent)
    : QObject(parent)
    , m_clock(config.now)
    , m_log(std::move(log))
    , m_operator(OperatorName::Resolve(config.recordOperator))
    , m_path(RecordSchema::DatabasePath(config.documentsDirOrDefault())) {
    setObjectName(QStringLiteral("Recorder"));
    // The writer's thread reports on itself; the operator log is written on the UI thread.
    m_writer = std::make_unique<RecordWriter>(
        m_path, limits,
        [this](const QString& line) {
            QMetaObject::invokeMethod(
                this, [this, line] { writerStatus(line); }, Qt::QueuedConnection);
        },
        RecordWriter::Hooks{},
        [this](const RecordWriter::Anchor& a) {
            // The anchor is copied into the queued call, so the signal is emitted on this object's
            // thread after the writer's callback has returned.
            QMetaObject::invokeMethod(
                this, [this, a] { Q_EMIT anchored(a.preparationId, a.sequence, a.hash, a.ended); },
                Qt::QueuedConnection);
        });
    // Blocks the constructor for up to kStartupWaitMs. If startup gives nothing, m_nextId stays
    // empty, and new day rows get ids chosen by the database.
    if (const auto startup = m_writer->startup(std::chrono::milliseconds(kStartupWaitMs))) {
        m_nextId = startup->lastId + 1;
        m_lastAlarmCode = startup->lastAlarmCode;
        // Only the newest preparation left open can still be running; any older one was left by
        // a console before it and ends where its samples end.
        for (std::size_t i = 0; i < startup->unfinished.size(); ++i) {
            const RecordWriter::UnfinishedRow& row = startup->unfinished[i];
            if (i + 1 == startup->unfinished.size()) {
                m_unfinished = PreparationTracker::Unfinished{
                    row.id, row.name, row.deviceName, row.deviceAddress, row.startedMs, row.lastMs};
                continue;
            }
            // Older ones are closed as interrupted at their last activity. Without a state the
            // close carries no parameters, so the ones stored at the start stay. These ops wait in
            // m_batch until the first flush.
            Events::PreparationEnded ended;
            ended.id = row.id;
            ended.name = row.name;
            ended.outcome = Outcome::Interrupted;
            closePreparation(ended, 0, row.lastMs, nullptr);
        }
    }
    // The timer bounds how long rows wait here before they reach the writer.
    m_flushTimer.setInterval(config.recordFlushInterval);
    connect(&m_flushTimer, &QTimer::timeout, this, &Recorder::flush);
    m_flushTimer.start();
}

Recorder::~Recorder() {
    // Flushing first hands the last rows to the writer, whose destructor then writes them and ends
    // its thread.
    flush();
    m_writer.reset();
}

std::optional<qint64> Recorder::newPreparationId() {
    // Without a startup read there is no counter, and callers leave the id to the database.
    if (!m_nextId)
        return std::nullopt;
    return (*m_nextId)++;
}

void Recorder::writerStatus(const QString& line) {
    if (m_log)
        m_log(line);
}

void Recorder::flush() {
    if (!m_batch.empty())
        m_writer->submit(std::move(m_batch));
    // A fresh batch replaces the moved-from one, so nothing depends on what the move left behind.
    m_batch = RecordBatch();
}

void Recorder::drain() {
    flush();
    m_writer->drain();
}

PreparationContext Recorder::Context(const ProcessState& state) {
    const DeviceContext& device = state.device;
    PreparationContext context;
    context.deviceName = device.name();
    context.deviceAddress = device.address;
    context.firmware = device.firmware;
    context.setPoint1 = device.phases.setPoint1;
    context.duration1 = device.phases.duration1;
    context.setPoint2 = device.phases.setPoint2;
    context.duration2 = device.phases.duration2;
    return context;
}

qint64 Recorder::keyFor(const ProcessEvent& event, const ProcessState& state) {
    // Run 0 means the event belongs to no run. A run whose key was trimmed from m_runKeys also
    // falls back to the day row.
    if (event.run != 0) {
        if (const auto known = m_runKeys.find(event.run); known != m_runKeys.end())
            return known->second;
    }
    return dayKey(event.timeMs, state);
}

qint64 Recorder::dayKey(qint64 timeMs, const ProcessState& state) {
    // The cache covers the span from the time first seen up to the next local midnight. An event
    // at 14:00 sets a window ending at 00:00 the next day, and later events inside it reuse the
    // key. An earlier time or a reset to 0 recomputes it.
    if (m_cachedDayKey != 0 && timeMs >= m_cachedDayFromMs && timeMs < m_cachedDayUntilMs)
        return m_cachedDayKey;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(
        timeMs, m_clock().timeSpec() == Qt::UTC ? Qt::UTC : Qt::LocalTime);
    m_cachedDayFromMs = timeMs;
    m_cachedDayUntilMs =
        QDateTime(local.date().addDays(1), QTime(0, 0), local.timeSpec()).toMSecsSinceEpoch();
    const QString day = local.date().toString(Qt::ISODate);
    const QString name = state.device.name();
    const QString device = name.isEmpty() ? QStringLiteral("dispositivo") : name;
    // The newline keeps the device name and the date apart in the lookup key.
    const QString dayKey = device + QLatin1Char('\n') + day;
    const auto known = m_dayKeys.constFind(dayKey);
    if (known != m_dayKeys.cend()) {
        m_cachedDayKey = *known;
        return *known;
    }
    // This device and day are new to this Recorder, so they get a new local key and an Open op;
    // the writer reuses a day row if the file already has one.
    PreparationOp op;
    op.type = PreparationOp::Type::Open;
    op.key = --m_nextLocalKey;
    op.newId = newPreparationId();
    op.kind = PreparationKind::Day;
    op.name = device + QLatin1Char(' ') + day;
    op.day = day;
    op.timeMs = timeMs;
    op.utcOffset = local.offsetFromUtc();
    op.context = Context(state);
    op.context.deviceName = device;
    m_batch.preparations.push_back(std::move(op));
    m_dayKeys.insert(dayKey, m_nextLocalKey);
    m_cachedDayKey = m_nextLocalKey;
    return m_nextLocalKey;
}

void Recorder::openPreparation(const Events::PreparationStarted& started, qint64 serial,
                               qint64 timeMs, const ProcessState& state) {
    // Late events of runs before the last few are not waited for: the map stays small.
    while (m_runKeys.size() >= 8)
        m_runKeys.erase(m_runKeys.begin());
    if (started.resumed && started.id) {
        // The preparation the last console left open goes on: its row is already there.
        m_runKeys[serial] = *started.id;
        m_openRun = serial;
        eventFor(*started.id, EventKind::ConsoleRestarted, QString(), timeMs);
        return;
    }
    PreparationOp op;
    op.type = PreparationOp::Type::Open;
    // A known id is positive and becomes the row's id; otherwise a new negative local key is
    // taken.
    op.key = started.id ? *started.id : --m_nextLocalKey;
    op.kind = PreparationKind::Named;
    op.name = started.name;
    op.timeMs = timeMs;
    op.utcOffset = m_clock().offsetFromUtc();
    op.context = Context(state);
    const qint64 key = op.key;
    m_batch.preparations.push_back(std::move(op));
    m_runKeys[serial] = key;
    m_openRun = serial;
    eventFor(key, EventKind::Start, started.name, timeMs);
}

void Recorder::closePreparation(const Events::PreparationEnded& ended, qint64 serial, qint64 timeMs,
                                const ProcessState* state) {
    // The fold may close the preparation left open by the last console, which has no serial.
    qint64 key = 0;
    // A serial of 0 never looks up a run, so startup closes go by ended.id. With neither a run key
    // nor an id, nothing is recorded.
    if (const auto known = m_runKeys.find(serial); serial != 0 && known != m_runKeys.end())
        key = known->second;
    else if (ended.id)
        key = *ended.id;
    else
        return;
    eventFor(key, EventKind::End, ended.outcome, timeMs);
    PreparationOp op;
    op.type = PreparationOp::Type::Close;
    op.key = key;
    op.timeMs = timeMs;
    op.outcome = ended.outcome;
    if (state)
        op.context = Context(*state);
    m_batch.preparations.push_back(std::move(op));
    // Only the run being closed stops being the open run, so later device renames no longer update
    // it.
    if (serial != 0 && serial == m_openRun)
        m_openRun = 0;
}

void Recorder::eventFor(qint64 key, const QString& kind, const QString& detail, qint64 timeMs,
                        const QString& origin) {
    m_batch.events.push_back(EventRow{key, timeMs, kind, detail, origin, QString()});
}

void Recorder::onStatus(const StatusSample& sample, qint64 key, qint64 timeMs) {
    SampleRow row;
    row.key = key;
    row.timeMs = timeMs;
    row.running = sample.running;
    row.paused = sample.paused;
    row.phase = sample.phase;
    // An unread temperature stays empty, and the writer's highest ignores it.
    if (sample.temperatureRead)
        row.temperature = sample.temperature;
    row.setPoint = sample.setPoint;
    row.timeLeft = sample.timeLeft;
    row.heater = sample.heater;
    row.stirrer = sample.stirrer;
    row.alarmCode = sample.alarmCode;
    row.raw = sample.raw;
    m_batch.samples.push_back(std::move(row));
}

void Recorder::onProcessEvent(const ProcessEvent& e, const ProcessState& state) {
    const qint64 t = e.timeMs;
    if (const auto* status = e.as<Events::StatusDecoded>()) {
        onStatus(status->sample, keyFor(e, state), t);
    } else if (const auto* command = e.as<Events::CommandSent>()) {
        eventFor(keyFor(e, state), EventKind::Command, command->text, t,
                 CommandOriginName(command->origin));
        // The operator's click and the later steps it started carry the operator's name.
        if (command->origin == CommandOrigin::Operator ||
            command->origin == CommandOrigin::TimedStep)
            m_batch.events.back().author = m_operator;
    } else if (const auto* alarm = e.as<Events::AlarmChanged>()) {
        // The bit is printed as four uppercase hex digits after 0x, so bit 42 gives 0x002A.
        eventFor(keyFor(e, state), alarm->raised ? EventKind::AlarmRaised : EventKind::AlarmCleared,
                 QStringLiteral("0x") +
                     QStringLiteral("%1").arg(alarm->bit, 4, 16, QLatin1Char('0')).toUpper(),
                 t);
    } else if (e.as<Events::EmergencyShown>()) {
        eventFor(keyFor(e, state), EventKind::EmergencyShown, QString(), t);
    } else if (e.as<Events::EmergencyAcknowledged>()) {
        eventFor(keyFor(e, state), EventKind::EmergencyAcknowledged, QString(), t);
    } else if (e.as<Events::LinkLost>()) {
        eventFor(keyFor(e, state), EventKind::LinkLost, QString(), t);
    } else if (e.as<Events::LinkBack>()) {
        eventFor(keyFor(e, state), EventKind::LinkBack, QString(), t);
    } else if (const auto* phase = e.as<Events::PhaseChanged>()) {
        eventFor(keyFor(e, state), EventKind::Phase,
                 QStringLiteral("%1>%2").arg(phase->from).arg(phase->to), t);
    } else if (const auto* started = e.as<Events::PreparationStarted>()) {
        // Starts and ends drop the day cache, so the next event's key is looked up again.
        m_cachedDayKey = 0;
        openPreparation(*started, e.run, t, state);
    } else if (const auto* ended = e.as<Events::PreparationEnded>()) {
        m_cachedDayKey = 0;
        closePreparation(*ended, e.run, t, &state);
    } else if (const auto* named = e.as<Events::DeviceNamed>()) {
        m_cachedDayKey = 0; // the day row may be another device's now
        eventFor(keyFor(e, state), EventKind::Device,
                 named->name + QLatin1Char(' ') + named->address, t);
        // Only a rename during the open run updates that preparation's device fields; any other
        // rename is just an event.
        if (m_openRun != 0 && e.run == m_openRun) {
            PreparationOp op;
            op.type = PreparationOp::Type::Update;
            op.key = m_runKeys[m_openRun];
            op.context = Context(state);
            op.context.deviceName = named->name;
            m_batch.preparations.push_back(std::move(op));
        }
    } else if (e.as<Events::DeviceChosen>()) {
        m_cachedDayKey = 0;
    } else if (e.as<Events::ConsoleClosing>()) {
        // The console is closing, so pending rows go to the writer now rather than at the next
        // tick.
        flush();
    }
}
