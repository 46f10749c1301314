/*
 * Simulates the reactor device. Received datagrams and typed operator lines are parsed into
 * commands, applied to the ReactorModel, and answered through the injected Sender. tick() advances
 * the model by the time the injected clock reports and sends the periodic status messages.
 * Protocol messages pass through the FaultInjector, while debug lines skip it and go to the debug
 * address. Nothing is sent while rebooting or silenced, and no protocol message goes out before
 * the console's address is known. Logging of received datagrams is rate limited per one-second
 * window, which logReceived and flushSuppressed share.
 */
#include "sim/ReactorSimulator.h"

#include "sim/AlarmBits.h"
#include "sim/DeviceMessages.h"
#include "sim/FirmwareFetcher.h"

#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace {

// Turns a flag into the word used in log lines and in the state summary.
QString onOff(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

} // namespace

// The clock is read once, so the first tick's elapsed time, the status schedule and the log window
// all start at the same instant. Startup silence counts from construction: silenceSeconds 5 at
// clock 1000 mutes everything until 6000 ms.
ReactorSimulator::ReactorSimulator(const SimOptions& options, Clock clock, Sender sender,
                                   QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_clock(std::move(clock))
    , m_sender(std::move(sender))
    , m_model(options.timeScale)
    , m_faults(options.seed)
    , m_fetcher(new FirmwareFetcher(this))
    , m_console(options.consoleAddress)
    , m_lastTickMs(m_clock())
    , m_nextStatusMs(static_cast<double>(m_lastTickMs))
    , m_logWindowStartMs(m_lastTickMs) {
    m_model.raiseAlarms(options.alarmBits);
    m_model.setSensorFault(options.nan);
    m_faults.setMalform(options.malform, options.malformPercent);
    m_faults.setLossPercent(options.lossPercent);
    m_faults.setDuplicatePercent(options.duplicatePercent);
    m_faults.setFloodPerSecond(options.floodPerSecond);
    m_faults.setNoise(options.noise);
    if (options.silenceSeconds > 0)
        m_faults.silenceUntil(m_lastTickMs + qint64(options.silenceSeconds) * 1000);
    // Downloads finish asynchronously; startOta only starts them, and the result arrives here.
    connect(m_fetcher, &FirmwareFetcher::finished, this, &ReactorSimulator::finishOta);
}

// Without a known console, debugAddress is also null, so the BOOT line is dropped and announce
// waits for learnConsole. Resetting m_nextStatusMs to now makes the next tick send a status at
// once.
void ReactorSimulator::boot() {
    log(QStringLiteral("device \"%1\", firmware \"%2\", seed %3, time scale %4, %5 status/s")
            .arg(m_options.name, m_options.firmware)
            .arg(m_options.seed)
            .arg(m_options.timeScale)
            .arg(m_options.rate));
    if (m_console.isNull())
        log(QStringLiteral("console address unknown: waiting for STAIP=* or a first command"));
    sendDebug(QStringLiteral("BOOT %1 %2").arg(m_options.name, m_options.firmware));
    if (!m_console.isNull())
        announce();
    m_nextStatusMs = static_cast<double>(m_clock());
}

// A second call keeps the existing timer. PreciseTimer asks Qt for millisecond accuracy on the 20
// ms period.
void ReactorSimulator::startTicking() {
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &ReactorSimulator::tick);
    m_timer->start(kTickMs);
}

// Elapsed is clamped at zero so a clock stepping backwards never runs the model in reverse. A
// finished reboot is ended before anything is sent, so the BOOT line, the announcement and the
// first status are not muted.
void ReactorSimulator::tick() {
    const qint64 now = m_clock();
    const qint64 elapsed = std::max<qint64>(0, now - m_lastTickMs);
    m_lastTickMs = now;
    flushSuppressed();

    // Coming back from reboot repeats boot's announcement and restarts the status schedule at now.
    if (m_rebootUntilMs && now >= *m_rebootUntilMs) {
        m_rebootUntilMs.reset();
        log(QStringLiteral("back from reboot"));
        sendDebug(QStringLiteral("BOOT %1 %2").arg(m_options.name, m_options.firmware));
        announce();
        m_nextStatusMs = static_cast<double>(now);
    }

    // With a large time scale, one step may cross several phases; each passage is logged, and a
    // single status follows them all.
    const QList<ReactorModel::PhaseChange> changes = m_model.advance(elapsed);
    for (const ReactorModel::PhaseChange& change : changes)
        reportPhaseChange(change.from, change.to);
    if (!changes.isEmpty())
        sendStatus();

    // A rate of 0 turns the periodic status off; flood statuses still go out.
    if (m_options.rate > 0.0) {
        const double period = 1000.0 / m_options.rate;
        // Example at rate 4: schedule at 1000, now 2500. The schedule is reset to 2500, one status
        // is sent, and the next is due at 2750.
        if (static_cast<double>(now) >= m_nextStatusMs + 1000.0)
            m_nextStatusMs = static_cast<double>(now); // after a stall: resume, do not burst
        int sent = 0;
        // Catches up by whole periods, bounded by kMaxStatusPerTick. At rate 1000 with a 20 ms
        // tick, about 20 statuses go out per tick. A double schedule keeps periods like 1000/3 ms
        // from drifting.
        while (static_cast<double>(now) >= m_nextStatusMs && sent < kMaxStatusPerTick) {
            sendStatus();
            m_nextStatusMs += period;
            ++sent;
        }
    }

    // Sends as many extra statuses as floodDue returns for this elapsed time, after the scheduled
    // ones.
    for (int due = m_faults.floodDue(elapsed); due > 0; --due)
        sendStatus();
}

// During a reboot, datagrams are dropped before parsing and only logged through the rate limiter.
// Invalid commands are logged and echoed as "RX?" but never executed, and they never teach the
// console address.
void ReactorSimulator::handleDatagram(const QByteArray& data, const QHostAddress& sender) {
    const QString shown = DeviceMessages::printable(data);
    if (rebooting()) {
        logReceived(QStringLiteral("ignored while rebooting: \"%1\"").arg(shown));
        return;
    }
    const DeviceCommand command = DeviceCommand::parse(data);
    if (command.kind == DeviceCommand::Kind::Invalid) {
        logReceived(QStringLiteral("rejected \"%1\" from %2: %3")
                        .arg(shown, sender.toString(), command.error));
        sendDebug(QStringLiteral("RX? ") + shown);
        return;
    }
    logReceived(QStringLiteral("<- \"%1\" from %2").arg(shown, sender.toString()));
    // STAIP is left out here so that "STAIP=<ip>" can name a host other than the sender; execute
    // learns it instead.
    if (m_console.isNull() && command.kind != DeviceCommand::Kind::ConsoleAddress)
        learnConsole(sender, QStringLiteral("first command"));
    // Sent after learnConsole, so the first command's echo can already reach a console just
    // learned when no separate debug address is set.
    sendDebug(QStringLiteral("RX ") + shown);
    execute(command, sender);
}

void ReactorSimulator::handleOperatorLine(const QString& line) {
    applyOperator(OperatorCommand::parse(line));
}

// phaseBefore is read before the command acts, so runControl and reportPhaseChange can tell
// whether the command moved the phase.
void ReactorSimulator::execute(const DeviceCommand& command, const QHostAddress& sender) {
    using Kind = DeviceCommand::Kind;
    const int phaseBefore = m_model.phase();
    switch (command.kind) {
    case Kind::Invalid:
        break;
    case Kind::Run:
        // An emergency stop in the latched alarms blocks RUN until CLEARERROR clears it.
        if (m_model.latchedAlarms() & AlarmBits::EmergencyStop) {
            log(QStringLiteral("RUN refused: emergency stop set, CLEARERROR first"));
            break;
        }
        runControl(QStringLiteral("RUN"), m_model.run(), phaseBefore);
        break;
    case Kind::Pause:
        runControl(QStringLiteral("PAUSE"), m_model.pause(), phaseBefore);
        break;
    case Kind::Stop:
        runControl(QStringLiteral("STOP"), m_model.stop(), phaseBefore);
        break;
    case Kind::SelectPhase:
        runControl(QStringLiteral("FASE=%1").arg(command.phase), m_model.selectPhase(command.phase),
                   phaseBefore);
        break;
    case Kind::SetPoint:
        // The parameters are sent again only when the model accepts the new value.
        if (m_model.setSetPoint(command.phase, command.setPoint))
            sendParameters();
        break;
    case Kind::Duration:
        if (m_model.setDuration(command.phase, command.integer))
            sendParameters();
        break;
    case Kind::SoundVolume:
    case Kind::StirMax:
    case Kind::StirMin:
    // All four settings share one path. The settings are copied, the chosen field is bound by
    // reference and overwritten, and the whole struct is written back, so the other three keep
    // their values. The only reply is a debug line.
    case Kind::StirInc: {
        DeviceSettings settings = m_model.settings();
        qint32& field = command.kind == Kind::SoundVolume ? settings.soundVolume
                        : command.kind == Kind::StirMax   ? settings.stirMax
                        : command.kind == Kind::StirMin   ? settings.stirMin
                                                          : settings.stirInc;
        field = command.integer;
        m_model.setSettings(settings);
        sendDebug(QStringLiteral("SETTINGS %1")
                      .arg(QString::fromLatin1(DeviceMessages::settings(settings))));
        break;
    }
    case Kind::ClearError:
        // A status is sent so the console sees the new alarm code.
        m_model.clearAlarms();
        sendStatus();
        break;
    case Kind::Fan:
        m_model.setFan(command.integer);
        sendDebug(QStringLiteral("FAN %1").arg(command.integer));
        break;
    case Kind::Reboot:
        startReboot();
        break;
    case Kind::Ota:
        startOta();
        break;
    case Kind::Query:
        sendProtocol(DeviceMessages::firmwareVersion(m_options.firmware));
        sendParameters();
        sendStatus();
        break;
    case Kind::Who:
        sendProtocol(DeviceMessages::deviceName(m_options.name));
        break;
    case Kind::Prepare:
        m_model.setPreparation(command.text);
        sendProtocol(DeviceMessages::preparation(command.text));
        break;
    case Kind::Json:
        sendProtocol(DeviceMessages::settings(m_model.settings()));
        break;
    case Kind::ConsoleAddress:
        // A console address given at start is fixed; STAIP can only move one that was learned.
        if (!m_options.consoleAddress.isNull()) {
            log(QStringLiteral("STAIP ignored: the console address was given at start"));
            break;
        }
        // A null address in the command means the sender.
        learnConsole(command.address.isNull() ? sender : command.address, QStringLiteral("STAIP"));
        break;
    case Kind::DebugAddress:
        // From now on debug lines go here instead of falling back to the console's address.
        m_debug = command.address.isNull() ? sender : command.address;
        log(QStringLiteral("debug lines go to %1:%2")
                .arg(m_debug.toString())
                .arg(m_options.debugPort));
        break;
    case Kind::OtaAddress:
        m_ota = command.address.isNull() ? sender : command.address;
        log(QStringLiteral("firmware server is %1:%2")
                .arg(m_ota.toString())
                .arg(m_options.httpPort));
        break;
    }
}

// A command the model reports as having no effect is only logged. Otherwise any phase change is
// reported, and a status goes out at once.
void ReactorSimulator::runControl(const QString& name, bool changed, int phaseBefore) {
    if (!changed) {
        log(QStringLiteral("%1 changes nothing in this state").arg(name));
        return;
    }
    if (m_model.phase() != phaseBefore)
        reportPhaseChange(phaseBefore, m_model.phase());
    sendStatus();
}

void ReactorSimulator::reportPhaseChange(int from, int to) {
    log(QStringLiteral("phase %1 -> %2").arg(from).arg(to));
    sendDebug(QStringLiteral("PHASE %1 -> %2").arg(from).arg(to));
}

// A null or unchanged address is ignored, so repeated STAIP from the same host logs nothing. Later
// moves change the target without announcing again.
void ReactorSimulator::learnConsole(const QHostAddress& address, const QString& how) {
    if (address.isNull() || address == m_console)
        return;
    m_console = address;
    log(QStringLiteral("console is %1:%2 (%3)")
            .arg(address.toString())
            .arg(m_options.consolePort)
            .arg(how));
    if (!m_announced)
        announce();
}

// m_announced is set even when silence swallows the messages, so learnConsole does not repeat a
// muted announcement.
void ReactorSimulator::announce() {
    m_announced = true;
    sendProtocol(DeviceMessages::firmwareVersion(m_options.firmware));
    sendParameters();
}

// The REBOOT line goes out before the deadline is set, because muted() turns true once
// m_rebootUntilMs holds a value. Example: 3 s at clock 10000 gives a deadline of 13000.
void ReactorSimulator::startReboot() {
    log(QStringLiteral("rebooting for %1 s").arg(m_options.rebootSeconds));
    sendDebug(QStringLiteral("REBOOT"));
    const int phaseBefore = m_model.phase();
    m_model.reboot();
    // The phase change caused by the reboot is only logged; there is no debug line or status,
    // since the device is muted from here on.
    if (phaseBefore != m_model.phase())
        log(QStringLiteral("phase %1 -> %2").arg(phaseBefore).arg(m_model.phase()));
    m_rebootUntilMs = m_clock() + qint64(m_options.rebootSeconds) * 1000;
}

// The server is the OTA address, falling back to the console. When fetch returns false, a download
// is already running, and the request is dropped, not queued.
void ReactorSimulator::startOta() {
    const QHostAddress server = otaAddress();
    if (server.isNull()) {
        log(QStringLiteral("OTA: no firmware server address"));
        return;
    }
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(server.toString());
    url.setPort(m_options.httpPort);
    url.setPath(QStringLiteral("/firmware.bin"));
    if (!m_fetcher->fetch(url)) {
        log(QStringLiteral("OTA: a download is already running"));
        return;
    }
    log(QStringLiteral("OTA: GET %1").arg(url.toString()));
    sendDebug(QStringLiteral("OTA GET %1").arg(url.toString()));
}

// Only reports the outcome; the firmware version and device state stay as they were.
void ReactorSimulator::finishOta(bool ok, qint64 size, const QByteArray& sha256,
                                 const QString& error) {
    if (ok) {
        log(QStringLiteral("OTA: %1 bytes, SHA-256 %2").arg(size).arg(QString::fromLatin1(sha256)));
        sendDebug(
            QStringLiteral("OTA OK %1 bytes sha256 %2").arg(size).arg(QString::fromLatin1(sha256)));
    } else {
        log(QStringLiteral("OTA failed: %1").arg(error));
        sendDebug(QStringLiteral("OTA FAILED %1").arg(error));
    }
}

// Operator commands skip the reboot check that handleDatagram makes. now is read once, so silence
// counts from the moment the line was typed.
void ReactorSimulator::applyOperator(const OperatorCommand& command) {
    using Kind = OperatorCommand::Kind;
    const qint64 now = m_clock();
    const int phaseBefore = m_model.phase();
    switch (command.kind) {
    case Kind::Empty:
        break;
    case Kind::Invalid:
        log(QStringLiteral("typed command not understood: %1").arg(command.error));
        break;
    case Kind::Help:
        log(QStringLiteral("typed commands:\n") + OperatorCommand::helpText());
        break;
    case Kind::Status:
        log(stateSummary());
        break;
    case Kind::Quit:
        log(QStringLiteral("quitting"));
        Q_EMIT quitRequested();
        break;
    case Kind::Silence:
        // Example: silence 10 at now 5000 mutes until 15000.
        m_faults.silenceUntil(now + qint64(command.number) * 1000);
        log(QStringLiteral("silent for %1 s").arg(command.number));
        break;
    case Kind::AlarmSet:
        m_model.raiseAlarms(command.bits);
        log(QStringLiteral("alarm bits now %1").arg(AlarmBits::toHex(m_model.alarmCode())));
        // Raising alarms can move the model's phase; the move is reported the same way a command's
        // would be.
        if (m_model.phase() != phaseBefore)
            reportPhaseChange(phaseBefore, m_model.phase());
        sendStatus();
        break;
    case Kind::AlarmClear:
        m_model.clearAlarms(command.bits);
        log(QStringLiteral("alarm bits now %1").arg(AlarmBits::toHex(m_model.alarmCode())));
        sendStatus();
        break;
    case Kind::Nan:
        m_model.setSensorFault(command.on);
        log(QStringLiteral("nan %1").arg(onOff(command.on)));
        sendStatus();
        break;
    case Kind::Malformed:
        m_faults.setMalform(command.malform, command.number);
        log(QStringLiteral("malformed %1 (%2%)")
                .arg(FaultInjector::malformName(command.malform))
                .arg(command.number));
        break;
    case Kind::Loss:
        m_faults.setLossPercent(command.number);
        log(QStringLiteral("loss %1%").arg(command.number));
        break;
    case Kind::Duplicate:
        m_faults.setDuplicatePercent(command.number);
        log(QStringLiteral("duplicates %1%").arg(command.number));
        break;
    case Kind::Flood:
        m_faults.setFloodPerSecond(command.number);
        log(QStringLiteral("flood %1/s").arg(command.number));
        break;
    case Kind::Noise:
        m_faults.setNoise(command.value);
        log(QStringLiteral("noise %1 degrees").arg(command.value));
        break;
    case Kind::Reboot:
        startReboot();
        break;
    case Kind::Send:
        if (m_console.isNull()) {
            log(QStringLiteral("send: console address unknown"));
            break;
        }
        // Exactly as typed: no fault touches it, and it goes out even during a silence.
        m_sender(DeviceMessages::toAscii(command.text), m_console, m_options.consolePort);
        log(QStringLiteral("sent \"%1\"").arg(command.text));
        break;
    }
}

// The summary shows the status message without noise, the debug and OTA addresses as resolved
// through their fallback, and every fault setting. Five QString arguments fill %1 to %5 in one
// call. Each chained numeric arg() then fills the lowest placeholder still open, from %6 to %13.
QString ReactorSimulator::stateSummary() const {
    const StatusFields fields = m_model.statusFields();
    const qint64 now = m_clock();
    return QStringLiteral("%1 | console %2 debug %3 ota %4 | silence %5, loss %6%, dup %7%, "
                          "malformed %8 (%9%), flood %10/s, nan %11, noise %12%13")
        .arg(QString::fromLatin1(DeviceMessages::status(fields)),
             m_console.isNull() ? QStringLiteral("unknown") : m_console.toString(),
             debugAddress().isNull() ? QStringLiteral("unknown") : debugAddress().toString(),
             otaAddress().isNull() ? QStringLiteral("unknown") : otaAddress().toString(),
             onOff(m_faults.silent(now)))
        .arg(m_faults.lossPercent())
        .arg(m_faults.duplicatePercent())
        .arg(FaultInjector::malformName(m_faults.malform()))
        .arg(m_faults.malformPercent())
        .arg(m_faults.floodPerSecond())
        .arg(onOff(m_model.sensorFault()))
        .arg(m_faults.noise())
        .arg(rebooting() ? QStringLiteral(" | rebooting") : QString());
}

// Noise goes on a copy and only when the reading is valid, so the model keeps its true temperature
// and a nan reading stays nan.
void ReactorSimulator::sendStatus() {
    StatusFields fields = m_model.statusFields();
    if (fields.temperatureValid)
        fields.temperature += m_faults.temperatureNoise();
    sendProtocol(DeviceMessages::status(fields));
}

void ReactorSimulator::sendParameters() {
    sendProtocol(DeviceMessages::phaseParameters(m_model.parameters()));
}

// The injector returns the datagrams to send for one message, and the loop sends however many it
// gets. They always go to the console's port, never to the sender's.
void ReactorSimulator::sendProtocol(const QByteArray& message) {
    if (muted() || m_console.isNull())
        return;
    for (const QByteArray& datagram : m_faults.outgoing(message)) {
        if (m_options.verbose)
            log(QStringLiteral("-> \"%1\"").arg(DeviceMessages::printable(datagram)));
        m_sender(datagram, m_console, m_options.consolePort);
    }
}

// Debug lines skip the injector but are muted like protocol messages. They are cut to
// kMaxDebugLength characters before conversion.
void ReactorSimulator::sendDebug(const QString& line) {
    const QHostAddress target = debugAddress();
    if (muted() || target.isNull())
        return;
    const QByteArray datagram = DeviceMessages::toAscii(line.left(kMaxDebugLength));
    if (m_options.verbose)
        log(QStringLiteral("debug -> \"%1\"").arg(DeviceMessages::printable(datagram)));
    m_sender(datagram, target, m_options.debugPort);
}

bool ReactorSimulator::muted() const {
    return rebooting() || m_faults.silent(m_clock());
}

void ReactorSimulator::log(const QString& line) {
    Q_EMIT logLine(line);
}

// Example: 25 datagrams within one window log 20 lines and count 5 as suppressed.
void ReactorSimulator::logReceived(const QString& line) {
    // A flood of datagrams must not become a flood of log lines.
    flushSuppressed();
    if (m_logsInWindow < kMaxReceivedLogsPerSecond) {
        ++m_logsInWindow;
        log(line);
    } else {
        ++m_logsSuppressed;
    }
}

// The suppressed count is reported only when a later call, from tick or logReceived, finds that a
// full second has passed.
void ReactorSimulator::flushSuppressed() {
    const qint64 now = m_clock();
    if (now - m_logWindowStartMs < 1000)
        return;
    if (m_logsSuppressed > 0)
        log(QStringLiteral("(%1 more received datagrams not logged)").arg(m_logsSuppressed));
    m_logWindowStartMs = now;
    m_logsInWindow = 0;
    m_logsSuppressed = 0;
}
