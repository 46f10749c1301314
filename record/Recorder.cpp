#include "record/Recorder.h"

#include "record/RecordSchema.h"

Recorder::Recorder(const ConsoleConfig& config, ContextReader context, Log log,
                   RecordWriter::Limits limits, QObject* parent)
    : QObject(parent)
    , m_clock(config.now)
    , m_context(std::move(context))
    , m_log(std::move(log))
    , m_path(RecordSchema::DatabasePath(config.documentsDirOrDefault())) {
    setObjectName(QStringLiteral("Recorder"));
    // The writer's thread reports on itself; the operator log is written on the UI thread.
    m_writer = std::make_unique<RecordWriter>(
        m_path, limits, [this](bool writable, const QString& reason, qint64 dropped) {
            QMetaObject::invokeMethod(
                this,
                [this, writable, reason, dropped] { writerStatus(writable, reason, dropped); },
                Qt::QueuedConnection);
        });
    m_flushTimer.setInterval(config.recordFlushInterval);
    connect(&m_flushTimer, &QTimer::timeout, this, &Recorder::flush);
    m_flushTimer.start();
}

Recorder::~Recorder() {
    flush();
    m_writer.reset();
}

void Recorder::writerStatus(bool writable, const QString& reason, qint64 dropped) {
    if (!m_log)
        return;
    if (!writable)
        m_log(QStringLiteral("Registro delle preparazioni non scrivibile: ") + reason);
    else if (dropped > 0)
        m_log(QStringLiteral("Registro delle preparazioni di nuovo scrivibile (%1 righe perse)")
                  .arg(dropped));
    else
        m_log(QStringLiteral("Registro delle preparazioni di nuovo scrivibile"));
}

void Recorder::flush() {
    if (!m_batch.empty())
        m_writer->submit(std::move(m_batch));
    m_batch = RecordBatch();
}

void Recorder::drain() {
    flush();
    m_writer->drain();
}

qint64 Recorder::nowMs() const {
    return m_clock.msecsSinceEpoch();
}

qint64 Recorder::currentKey(qint64 timeMs) {
    if (m_open)
        return m_open->key;
    if (m_cachedDayKey != 0 && timeMs >= m_cachedDayFromMs && timeMs < m_cachedDayUntilMs)
        return m_cachedDayKey;
    const PreparationContext context = m_context ? m_context() : PreparationContext();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(
        timeMs, m_clock().timeSpec() == Qt::UTC ? Qt::UTC : Qt::LocalTime);
    m_cachedDayFromMs = timeMs;
    m_cachedDayUntilMs =
        QDateTime(local.date().addDays(1), QTime(0, 0), local.timeSpec()).toMSecsSinceEpoch();
    const QString day = local.date().toString(Qt::ISODate);
    const QString device =
        context.deviceName.isEmpty() ? QStringLiteral("dispositivo") : context.deviceName;
    const QString dayKey = device + QLatin1Char('\n') + day;
    const auto known = m_dayKeys.constFind(dayKey);
    if (known != m_dayKeys.cend()) {
        m_cachedDayKey = *known;
        return *known;
    }
    PreparationOp op;
    op.type = PreparationOp::Type::Open;
    op.key = ++m_nextKey;
    op.kind = PreparationKind::Day;
    op.name = device + QLatin1Char(' ') + day;
    op.day = day;
    op.timeMs = timeMs;
    op.utcOffset = local.offsetFromUtc();
    op.context = context;
    op.context.deviceName = device;
    m_batch.preparations.push_back(std::move(op));
    m_dayKeys.insert(dayKey, m_nextKey);
    m_cachedDayKey = m_nextKey;
    return m_nextKey;
}

void Recorder::openPreparation(const QString& name, qint64 timeMs) {
    PreparationOp op;
    op.type = PreparationOp::Type::Open;
    op.key = ++m_nextKey;
    op.kind = PreparationKind::Named;
    op.name = name;
    op.timeMs = timeMs;
    op.utcOffset = m_clock().offsetFromUtc();
    if (m_context)
        op.context = m_context();
    m_batch.preparations.push_back(std::move(op));
    m_open = Open{m_nextKey, name, false};
    m_emergency = false;
    m_awaitIdle = false;
    event(EventKind::Start, name);
}

void Recorder::closePreparation(const QString& outcome, qint64 timeMs) {
    if (!m_open)
        return;
    event(EventKind::End, outcome);
    PreparationOp op;
    op.type = PreparationOp::Type::Close;
    op.key = m_open->key;
    op.timeMs = timeMs;
    op.outcome = outcome;
    if (m_context)
        op.context = m_context();
    m_batch.preparations.push_back(std::move(op));
    m_open.reset();
}

void Recorder::event(const QString& kind, const QString& detail, const QString& origin) {
    m_cachedDayKey = 0; // an event may name another device: the day row is looked up again
    const qint64 t = nowMs();
    m_batch.events.push_back(EventRow{currentKey(t), t, kind, detail, origin});
}

void Recorder::onStatus(const StatusSample& sample) {
    const qint64 t = nowMs();
    if (sample.running && !m_open && !m_awaitIdle && sample.phase != 3 && !m_lastName.isEmpty())
        openPreparation(m_lastName, t);
    SampleRow row;
    row.key = currentKey(t);
    row.timeMs = t;
    row.running = sample.running;
    row.paused = sample.paused;
    row.phase = sample.phase;
    if (sample.temperatureRead)
        row.temperature = sample.temperature;
    row.setPoint = sample.setPoint;
    row.timeLeft = sample.timeLeft;
    row.heater = sample.heater;
    row.stirrer = sample.stirrer;
    row.alarmCode = sample.alarmCode;
    row.raw = sample.raw;
    m_batch.samples.push_back(std::move(row));
    m_running = sample.running;
    if (!sample.running)
        m_awaitIdle = false;
    if (!m_open)
        return;
    if (sample.running) {
        m_open->sawRun = true;
        if (sample.phase == 3) {
            closePreparation(Outcome::Completed, t);
            m_awaitIdle = true;
        }
    } else if (m_open->sawRun && !m_emergencyPending) {
        // The device stopped by itself: at the end of its procedure, or on its emergency stop
        // (then the preparation waits for the operator's acknowledgement, part of its journal).
        closePreparation(m_emergency ? Outcome::Stopped : Outcome::Completed, t);
    }
}

void Recorder::onCommand(const QString& text, CommandOrigin origin) {
    event(EventKind::Command, text, CommandOriginName(origin));
    if (text == QLatin1String("STOP") && m_open) {
        closePreparation(Outcome::Stopped, nowMs());
        m_awaitIdle = m_running;
    }
}

void Recorder::onAlarm(qint32 bit, bool raised) {
    event(raised ? EventKind::AlarmRaised : EventKind::AlarmCleared,
          QStringLiteral("0x") + QStringLiteral("%1").arg(bit, 4, 16, QLatin1Char('0')).toUpper());
}

void Recorder::onEmergencyShown() {
    m_emergency = true;
    m_emergencyPending = true;
    event(EventKind::EmergencyShown, QString());
}

void Recorder::onEmergencyAcknowledged() {
    event(EventKind::EmergencyAcknowledged, QString());
    m_emergencyPending = false;
    if (m_open && m_open->sawRun && !m_running)
        closePreparation(Outcome::Stopped, nowMs());
}

void Recorder::onLinkLost() {
    event(EventKind::LinkLost, QString());
    if (m_open && m_running)
        closePreparation(Outcome::DeviceLost, nowMs());
    m_running = false;
}

void Recorder::onLinkBack() {
    event(EventKind::LinkBack, QString());
}

void Recorder::onPhaseChanged(int from, int to) {
    event(EventKind::Phase, QStringLiteral("%1>%2").arg(from).arg(to));
}

void Recorder::onPreparationNamed(const QString& name) {
    m_lastName = name;
    if (m_open && m_open->name == name)
        return;
    const qint64 t = nowMs();
    if (m_open)
        closePreparation(Outcome::Renamed, t);
    if (!name.isEmpty())
        openPreparation(name, t);
}

void Recorder::onDeviceNamed(const QString& name, const QString& ip) {
    event(EventKind::Device, name + QLatin1Char(' ') + ip);
    if (!m_open)
        return;
    PreparationOp op;
    op.type = PreparationOp::Type::Update;
    op.key = m_open->key;
    if (m_context)
        op.context = m_context();
    op.context.deviceName = name;
    op.context.deviceAddress = ip;
    m_batch.preparations.push_back(std::move(op));
}

void Recorder::onClosing() {
    closePreparation(Outcome::ConsoleClosed, nowMs());
    flush();
}
