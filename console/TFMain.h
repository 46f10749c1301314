#pragma once

#include "ConsoleConfig.h"
#include "DebugChannel.h"
#include "DeviceController.h"
#include "DeviceLink.h"
#include "IConnectionView.h"
#include "IDeviceView.h"
#include "ILogSink.h"
#include "ITrafficMemo.h"
#include "LivenessMonitor.h"
#include "OperatorLog.h"
#include "TSettings.h"
#include "TrafficLog.h"

#include <QMainWindow>
#include <QTimer>
#include <memory>

class CircularGauge;
class Discovery;
class LogPanel;
class MaintenancePanel;
class PhaseParametersPanel;
class QFrame;
class QLabel;
class QPushButton;
class StopSignal;
class TdmMain;
class Watchdog;

// The console's one window: owns the device state, the link to the device and every control.
// Creating it opens the device, debug and companion ports (a taken port throws Failure); showing
// it greets the device; a second later the start-up timer applies the command line, loads the
// registry and starts discovery and the watchdog. Closing it stops them all before it goes.
class TFMain final : public QMainWindow,
                     private IDeviceView,
                     private ILogSink,
                     private ITrafficMemo,
                     private IConnectionView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFMain)

public:
    TFMain(const ConsoleConfig& config, QStringList arguments, QWidget* parent = nullptr);
    ~TFMain() override;

    // The data module is made after the window; the start-up timer needs it.
    void setDataModule(TdmMain* dataModule) { m_dm = dataModule; }

    void Logga(const QString& txt2log) { m_log.Logga(txt2log); }
    void SetMSGUscita(const QString& text) { m_link.SetMSGUscita(text); }

    DeviceController& state() { return m_state; }
    DeviceLink& link() { return m_link; }
    LivenessMonitor& liveness() { return m_liveness; }
    TrafficLog& trafficLog() { return m_traffic; }
    DebugChannel& debugChannel() { return m_debug; }
    bool Phase1b() const override;

    qint32 maxrecord = 0;
    TSettings LSettings; // the device settings being edited
    // The firmware image served to the device: "firmware.bin" beside the executable.
    QString NomeBIN() const;
    bool firmwareServerWanted() const { return m_firmwareServerWanted; }
    bool discoveryStarted() const { return m_discovery != nullptr; }
    bool watchdogStarted() const { return m_watchdog != nullptr; }
    const ConnectionTileState& connectionTile() const { return m_connectionTile; }

    // Stops discovery and the watchdog and waits for them; safe to call more than once.
    void stopWorkers();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void FormCreate();
    void FormShow();
    void FormClose();
    void tmrInitTimer();
    void placeFloatingPanels();

    // IDeviceView
    void GUIStato() override;
    void SetStartButtonEnabled(bool enabled) override;
    void ApplyPhaseColors(int phase) override;
    void ShowTemperature() override;
    void ShowSetPointNeedle(float setPoint) override;
    void ShowTimeToEnd() override;
    void ShowPowerOn(bool on) override;
    void ShowAlarms(qint32 code) override;
    void ShowPhaseSetPoint(int phase, double setPoint) override;
    void ShowPhaseDuration(int phase, const TTime& duration) override;
    void OpenSettingsEditor() override;
    void AddTrendValue(float temperature) override;
    TTime Phase1bDuration() const override;
    float Phase1bSetPoint() const override;
    void ClearPhase1bEnabler() override;
    void EditPH1(const TTime& duration, float setPoint) override;
    // ILogSink
    void AppendLogLine(const QString& line) override;
    void MoveLogCaretToLineEnd() override;
    // ITrafficMemo
    void AppendTrafficLine(const QString& line, int maxLines) override;
    // IConnectionView
    void ShowConnectionTile(const ConnectionTileState& state) override;

    const ConsoleConfig m_config;
    const QStringList m_arguments;
    std::shared_ptr<StopSignal> m_shutdown;
    TdmMain* m_dm = nullptr;

    OperatorLog m_log;
    TrafficLog m_traffic;
    DeviceLink m_link;
    DeviceController m_state;
    LivenessMonitor m_liveness;
    DebugChannel m_debug;
    std::unique_ptr<Discovery> m_discovery;
    std::unique_ptr<Watchdog> m_watchdog;

    QTimer* tmrInit = nullptr;
    bool m_shown = false;
    bool m_firmwareServerWanted = false;
    ConnectionTileState m_connectionTile;
    bool m_connectionTileShown = false;

    // Controls the start-up and the state touch; the full layout lives in the panels.
    QWidget* tmspPhase = nullptr;
    LogPanel* pnlMainLog = nullptr;
    QWidget* pnlPH_SP_Dur = nullptr;
    QLabel* lblP1_SetPoint = nullptr;
    QLabel* lblP1_Duration = nullptr;
    QLabel* lblP2_SetPoint = nullptr;
    QLabel* lblP2_Duration = nullptr;
    QWidget* pnlStatus = nullptr;
    QPushButton* btnSwitchON = nullptr;
    QFrame* rctERR_NO_CONNECTION = nullptr;
    CircularGauge* tmsgTemperature = nullptr;
    QWidget* tmstiTemperature = nullptr;
    QWidget* pnlPhaseParameters = nullptr;
    PhaseParametersPanel* pnlPhaseParametersNEW = nullptr;
    MaintenancePanel* pnlAdvanced = nullptr;
};
