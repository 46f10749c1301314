/*
 * Turns the operator's buttons into text commands on the device link and writes matching lines to
 * the operator log. Every command goes through send(), which turns any exception into one
 * reportFailure call and a false result, so the log line is written only for a command that left.
 * Multi-step edits, command lists and delayed starts run as TimedSequence objects parented to
 * this, spaced by the config's delays; a delayed RUN is kept as a QPointer so a STOP can cancel
 * it.
 */
#include "app/OperatorCommands.h"

#include "core/DeviceController.h"
#include "core/DeviceLink.h"
#include "core/Failure.h"
#include "core/OperatorLog.h"
#include "core/TimedSequence.h"

OperatorCommands::OperatorCommands(Services services, QObject* parent)
    : QObject(parent)
    , m_s(std::move(services)) {}

// Callers use the false result to skip the log line or the rest of their steps; the window hears
// the failure once, here.
bool OperatorCommands::send(const QString& text, CommandOrigin origin) {
    try {
        m_s.link.Send(text, origin);
        return true;
    } catch (const std::exception& e) {
        m_s.reportFailure(FailureText(e));
        return false;
    }
}

void OperatorCommands::sendAndLog(const QString& command, const QString& line) {
    if (send(command))
        m_s.log.Logga(line);
}

void OperatorCommands::SwitchOn() {
    Q_EMIT startButtonEnabled(false); // the next decoded status message enables it again
    DeviceController& state = m_s.state;
    // A paused or stopped device is started; a running one is paused.
    if (state.isPaused() || !state.isRunning()) {
        // The name is asked only for a fresh start with none stored yet, so a preparation whose
        // name is already known keeps it.
        if (!state.isRunning() && state.NomePreparazione().isEmpty()) {
            QString name;
            // A cancelled prompt does not cancel the start: it goes on without a name.
            if (m_prompts.askName && m_prompts.askName(name) == 1) {
                state.StoreNomePreparazione(name);
                // The name stays stored even if PREP fails; then no RUN is scheduled.
                if (!send(QStringLiteral("PREP=") + name))
                    return;
            }
        }
        m_pendingRuns.removeAll(nullptr); // those already sent
        // The RUN leaves runDelay later as a timed step, yet its log line is written now, at the
        // click.
        m_pendingRuns << TimedSequence::After(this, m_s.config.runDelay, [this] {
            send(QStringLiteral("RUN"), CommandOrigin::TimedStep);
        });
        m_s.log.Logga(QStringLiteral("RUN"));
    } else {
        sendAndLog(QStringLiteral("PAUSE"), QStringLiteral("PAUSE"));
    }
}

// True while any scheduled RUN's sequence still exists, that is, not yet sent or cancelled.
bool OperatorCommands::runPending() const {
    for (const QPointer<TimedSequence>& run : m_pendingRuns) {
        if (run)
            return true;
    }
    return false;
}

void OperatorCommands::SwitchOff() {
    DeviceController& state = m_s.state;
    QString question = QStringLiteral("Sei sicuro di voler terminare la procedura");
    if (!state.NomePreparazione().isEmpty())
        question += QStringLiteral(" \"") + state.NomePreparazione() + QLatin1Char('"');
    question += QLatin1Char('?');
    // The question is asked only while the device runs; in phase 3 the stop goes ahead anyway.
    const bool confirmed =
        state.isRunning() && m_prompts.confirm && m_prompts.confirm(question) == 1;
    // When the device does not run, no question is asked, so only phase 3 lets the stop through;
    // for example a stopped device in phase 2 gets nothing.
    if (!confirmed && state.PhaseN() != 3)
        return;
    // A start clicked moments ago must not undo this stop a second later.
    for (const QPointer<TimedSequence>& run : std::as_const(m_pendingRuns)) {
        if (run)
            run->cancel();
    }
    m_pendingRuns.clear();
    // The name is cleared even if the STOP then fails to leave.
    state.StoreNomePreparazione(QString());
    sendAndLog(QStringLiteral("STOP"), QStringLiteral("STOP"));
}

void OperatorCommands::Phase(int phase) {
    sendAndLog(QStringLiteral("FASE=%1").arg(phase), QStringLiteral("Passa a fase %1").arg(phase));
}

void OperatorCommands::FanMax() {
    sendAndLog(QStringLiteral("FAN=1000"), QStringLiteral("Ventola al massimo"));
}

void OperatorCommands::FanOff() {
    sendAndLog(QStringLiteral("FAN=100"), QStringLiteral("Ventola al minimo"));
}

void OperatorCommands::ClearErrors() {
    sendAndLog(QStringLiteral("CLEARERROR"), QStringLiteral("Reset errori"));
}

void OperatorCommands::Reboot() {
    sendAndLog(QStringLiteral("REBOOT"), QStringLiteral("Reboot reattore"));
}

bool OperatorCommands::AcknowledgeEmergency() {
    if (!send(QStringLiteral("CLEARERROR")))
        return false;
    // The state's emergency is acknowledged only once CLEARERROR has actually left.
    m_s.state.AcknowledgeEmergency();
    return true;
}

void OperatorCommands::EditPH1(double setPoint, const TTime& duration) {
    EditPhase(1, setPoint, duration);
}

void OperatorCommands::EditPH2(double setPoint, const TTime& duration) {
    EditPhase(2, setPoint, duration);
}

// Sends SPTn then Dn, commandSpacing apart; the values are captured by copy because the steps run
// after this returns.
void OperatorCommands::EditPhase(int phase, double setPoint, const TTime& duration) {
    const QString n = QString::number(phase);
    const QString value = FormatSetPoint(setPoint);
    const QString seconds = Time2SecondsText(duration);
    const QString hoursMinutes = duration.toString(QStringLiteral("HH:mm"));
    auto* sequence = new TimedSequence(this);
    sequence
        ->then([this, n, value] {
            if (send(QStringLiteral("SPT") + n + QLatin1Char('=') + value))
                m_s.log.Logga(QStringLiteral("Set point fase ") + n +
                              QStringLiteral(" impostato a ") + value + QStringLiteral(" °C"));
        })
        .pause(m_s.config.commandSpacing)
        .then([this, n, seconds, hoursMinutes] {
            if (send(QStringLiteral("D") + n + QLatin1Char('=') + seconds,
                     CommandOrigin::TimedStep))
                m_s.log.Logga(QStringLiteral("Durata Fase ") + n + QStringLiteral(" impostata a ") +
                              hoursMinutes);
        });
    sequence->start();
}

void OperatorCommands::RunCommandList(const QStringList& lines) {
    Q_EMIT executeButtonEnabled(false);
    auto* sequence = new TimedSequence(this);
    for (const QString& line : lines) {
        if (line.isEmpty())
            continue; // skipped without a pause
        // first is fixed when the step is added, so only the first non-empty line goes as
        // Operator; for {"A","","B"}, A is Operator, then B is TimedStep.
        sequence->then([this, line, first = sequence->isEmpty()] {
            send(line, first ? CommandOrigin::Operator : CommandOrigin::TimedStep);
        });
        // A pause follows every line, the last too, so the button comes back commandSpacing after
        // the final command.
        sequence->pause(m_s.config.commandSpacing);
    }
    sequence->then([this] { Q_EMIT executeButtonEnabled(true); });
    sequence->start();
}

void OperatorCommands::RequestSettings() {
    Q_EMIT settingsButtonEnabled(false);
    // Re-enabled whether or not a reply comes, even when the request could not leave.
    TimedSequence::After(this, m_s.config.settingsButtonDelay,
                         [this] { Q_EMIT settingsButtonEnabled(true); });
    send(QStringLiteral("JSON"));
}

void OperatorCommands::WriteSettings(const QStringList& commands) {
    std::vector<TimedSequence::Step> steps;
    for (const QString& command : commands)
        steps.push_back([this, command, first = steps.empty()] {
            send(command, first ? CommandOrigin::Operator : CommandOrigin::TimedStep);
        });
    TimedSequence::Spaced(this, m_s.config.settingsSpacing, std::move(steps));
}
