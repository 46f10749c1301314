#pragma once

#include "core/ConsoleConfig.h"
#include "core/Conversions.h"
#include "core/ProcessEvents.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class DeviceController;
class DeviceLink;
class OperatorLog;
class TimedSequence;

// What the operator's buttons do to the device: start, pause, resume and stop the procedure,
// switch phases, the service commands, the phase parameters, the command list and the settings
// written back. Every "send, wait, send" is a timed sequence on the UI thread's event loop, with
// its pauses from the configuration. The questions to the operator are asked through the
// prompts, which the window supplies with its dialogs. A command that cannot leave ends what it
// was part of (no log line after it, no later step) and is reported through the session's one
// failure road, whether it came from a click or from a timed step. Owned by the session, which
// hands it the few services it uses. UI thread only.
class OperatorCommands final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OperatorCommands)

public:
    struct Prompts {
        std::function<int(QString& name)> askName;           // 1 when confirmed
        std::function<int(const QString& question)> confirm; // 1 for "Si"
    };

    // What the commands use of the session: where commands leave, the device state they ask,
    // the intervals, the operator log and the one road for failures.
    struct Services {
        DeviceLink& link;
        DeviceController& state;
        const ConsoleConfig& config;
        OperatorLog& log;
        std::function<void(const QString&)> reportFailure;
    };

    explicit OperatorCommands(Services services, QObject* parent = nullptr);

    // The window's dialogs; until set, a question is answered "No" and a name prompt cancelled.
    void setPrompts(Prompts prompts) { m_prompts = std::move(prompts); }

    void SwitchOn();  // btnSwitchONClick
    void SwitchOff(); // btnSwitchOFFClick
    void Phase(int phase);
    void FanMax();
    void FanOff();
    void ClearErrors();
    void Reboot();
    // lblERRORDblClick: true when "CLEARERROR" left; the banner itself is the window's.
    bool AcknowledgeEmergency();

    void EditPH1(double setPoint, const TTime& duration);
    void EditPH2(double setPoint, const TTime& duration);
    void EditPhase(int phase, double setPoint, const TTime& duration); // the phase panel's row

    void RunCommandList(const QStringList& lines); // btnExecuteClick
    void RequestSettings();                        // btnSettingsClick
    // After the editor's confirmation: the commands one settingsSpacing apart.
    void WriteSettings(const QStringList& commands);

    bool runPending() const;

Q_SIGNALS:
    void startButtonEnabled(bool enabled);
    void executeButtonEnabled(bool enabled);
    void settingsButtonEnabled(bool enabled);

private:
    // False when the command could not leave; the failure has been reported.
    bool send(const QString& text, CommandOrigin origin = CommandOrigin::Operator);
    void sendAndLog(const QString& command, const QString& line);

    Services m_s;
    Prompts m_prompts;
    QList<QPointer<TimedSequence>> m_pendingRuns; // "RUN"s not sent yet
};
