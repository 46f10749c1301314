#pragma once

#include "core/AlarmLog.h"
#include "core/Conversions.h"
#include "core/Phase1bPlan.h"
#include "core/ProcessEvents.h"
#include "core/TSettings.h"

#include <QObject>
#include <QString>
#include <functional>

class IDeviceView;
class ICommandSender;
class OperatorLog;

// The console's copy of the device's last reported state, the decoder that fills it from device
// messages, and the consequences of each change (log lines, commands, registry, display).
// UI thread only.
class DeviceController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviceController)

public:
    using LastIPReader = std::function<QString()>;
    using DeviceRecorder = std::function<void(const QString& name, const QString& ip)>;

    DeviceController(IDeviceView& view, OperatorLog& log, ICommandSender& sender,
                     LastIPReader lastIP, DeviceRecorder addDevice, QObject* parent = nullptr);

    // The screen the setters refresh; the window attaches itself once it exists.
    void setView(IDeviceView& view) { m_view = &view; }

    // Decoder entry: a repeat of the previous decoded text is dropped, anything else decoded.
    QString txtUDP() const { return FtxtUDP; }
    void SettxtUDP(const QString& text);
    void ClearTxtUDP() { FtxtUDP.clear(); }

    float ParseTemperature(const QString& text);

    bool isRunning() const { return FisRunning; }
    bool isPaused() const { return FisPaused; }
    bool isStirring() const { return FisStirring; }
    bool PowerON() const { return FPowerON; }
    qint32 PhaseN() const { return FPhaseN; }
    float Temperature() const { return FTemperature; }
    float CurrentSetPoint() const { return FCurrentSetPoint; }
    qint32 TimeToEnd() const { return FTimeToEnd; }
    qint32 CodErrore() const { return FCodErrore; }
    QString Errore() const { return FErrore; }
    double SetPoint1() const { return FSetPoint1; }
    double SetPoint2() const { return FSetPoint2; }
    TTime Duration1() const { return FDuration1; }
    TTime Duration2() const { return FDuration2; }
    QString FWVersione() const { return FFWVersione; }
    QString NomeDevice() const { return FNomeDevice; }
    // Names announced since the start that the registry would refuse (not taken).
    quint64 refusedNames() const { return m_refusedNames; }
    QString DeviceName() const { return FDeviceName; }
    QString JSONText() const { return FJSONText; }
    QString NomePreparazione() const { return FNomePreparazione; }

    void SetisRunning(bool value);
    void SetisPaused(bool value);
    void SetisStirring(bool value) { FisStirring = value; }
    void SetPowerON(bool value);
    void SetPhaseN(qint32 value);
    void SetTemperature(float value);
    void SetCurrentSetPoint(float value);
    void SetTimeToEnd(qint32 value);
    void SetCodErrore(qint32 value);
    void SetErrore(const QString& value);
    void SetSetPoint1(double value);
    void SetSetPoint2(double value);
    void SetDuration1(const TTime& value);
    void SetDuration2(const TTime& value);
    void SetFWVersione(const QString& value);
    void SetNomeDevice(const QString& value);
    void SetDeviceName(const QString& value);
    void SetNomePreparazione(const QString& value);
    // The operator names or clears a preparation: stored without the setter's log line.
    void StoreNomePreparazione(const QString& value);
    // The operator's phase 1b plan, used once on the device's passage from phase 1 to phase 2.
    const Phase1bPlan& Phase1b() const { return m_phase1b; }
    void SetPhase1b(const Phase1bPlan& plan) { m_phase1b = plan; }

    // A settings reply: stored, read into LSettings and shown in the editor; dropped whole while
    // an editor is open.
    void SetJSONText(const QString& value);
    // The editor closed; when confirmed, `edited` are the device settings from now on.
    void SettingsEditorClosed(bool confirmed, const TSettings& edited);
    // The device's adjustable settings as last read or edited; a later reply that lacks a value
    // keeps the one from before.
    const TSettings& LSettings() const { return FLSettings; }

    // The emergency stop shown by a status message waits for the operator: true from the first
    // message that carries it until AcknowledgeEmergency.
    bool EmergencyPending() const { return m_emergencyPending; }
    void AcknowledgeEmergency();

    // The phase parameters as far as the device has reported them since the start.
    const PhaseParameters& ReportedPhases() const { return m_reportedPhases; }

    static constexpr qint32 kEmergencyBit = 0x4000;
    // A preparation name the device reports keeps at most this many printable characters.
    static constexpr int kMaxPreparationName = 64;
    quint64 cutPreparationNames() const { return m_cutPreparationNames; }

Q_SIGNALS:
    // What happened to the process: a status message decoded, an alarm bit changed (one event per
    // bit), the emergency stop shown or acknowledged, a phase change, the preparation named, the
    // device named or chosen, its firmware and phase parameters reported.
    void happened(const ProcessEventData& event);
    // Phase 1b is due: phase 1 is to be reprogrammed with these values. Emitted before "FASE=1" is
    // sent, so the set point leaves first.
    void phase1bDue(double setPoint, const TTime& duration);

private:
    void ParseDeviceMessage(const QString& text);
    void ParseStatus(const QString& text);
    void ParsePhaseParameters(const QString& text);
    QString ReportedPreparationName(const QString& reported);
    qint64 nowMs() const;

    IDeviceView* m_view;
    OperatorLog& m_log;
    ICommandSender& m_sender;
    LastIPReader m_lastIP;
    DeviceRecorder m_addDevice;

    QString FtxtUDP;
    bool FisRunning = false;
    bool FisPaused = false;
    bool FisStirring = false;
    bool FPowerON = false;
    qint32 FPhaseN = 0;
    float FTemperature = 0;
    float FCurrentSetPoint = 0;
    qint32 FTimeToEnd = 0;
    qint32 FCodErrore = 0;
    QString FErrore;
    double FSetPoint1 = 0;
    double FSetPoint2 = 0;
    TTime FDuration1{0, 0};
    TTime FDuration2{0, 0};
    QString FFWVersione;
    QString FNomeDevice;
    QString FDeviceName;
    QString FJSONText;
    Phase1bPlan m_phase1b;
    bool m_emergencyPending = false;
    bool m_temperatureRead = true;
    AlarmLog m_alarmLog;
    PhaseParameters m_reportedPhases;
    bool m_settingsEditorOpen = false;
    bool m_durationSet[2] = {false, false}; // the device has told phase 1's, phase 2's duration
    quint64 m_refusedNames = 0;
    quint64 m_cutPreparationNames = 0;
    TSettings FLSettings;

    QString FNomePreparazione;
};
