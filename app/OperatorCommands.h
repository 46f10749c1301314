#pragma once

#include "core/Conversions.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class ConsoleSession;
class TimedSequence;

// What the operator's buttons do to the device: start, pause, resume and stop the procedure,
// switch phases, the service commands, the phase parameters, the command list and the settings
// written back. Every "send, wait, send" is a timed sequence on the UI thread's event loop, with
// its pauses from the configuration. The questions to the operator are asked through the
// prompts, which the window answers with its dialogs. UI thread only.
class OperatorCommands final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OperatorCommands)

public:
    struct Prompts {
        std::function<int(QString& name)> askName;           // 1 when confirmed
        std::function<int(const QString& question)> confirm; // 1 for "Si"
    };

    OperatorCommands(ConsoleSession& session, Prompts prompts, QObject* parent = nullptr);

    void SwitchOn();  // btnSwitchONClick
    void SwitchOff(); // btnSwitchOFFClick
    void Phase(int phase);
    void FanMax();
    void FanOff();
    void ClearErrors();
    void Reboot();
    void AcknowledgeEmergency(); // lblERRORDblClick: the banner itself is the window's

    void EditPH1(double setPoint, const TTime& duration);
    void EditPH2(double setPoint, const TTime& duration);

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
    void send(const QString& text);
    void sendAndLog(const QString& command, const QString& line);
    void EditPhase(int phase, double setPoint, const TTime& duration);

    ConsoleSession& m_session;
    Prompts m_prompts;
    QList<QPointer<TimedSequence>> m_pendingRuns; // "RUN"s not sent yet
};
