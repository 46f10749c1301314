#pragma once

#include "core/CommandLine.h"
#include "core/IConnectionView.h"
#include "core/IDeviceView.h"
#include "core/ILogSink.h"
#include "core/ITrafficMemo.h"
#include "core/TSettings.h"

#include <QMainWindow>
#include <memory>

class AlarmIndicators;
class CircularGauge;
class CircularProgress;
class ConsoleSession;
class EmergencyBanner;
class LogPanel;
class MaintenancePanel;
class OperatorCommands;
class PhaseParametersPanel;
class PhaseSummaryPanel;
class ProcessDisplay;
class StatusBar;
class QTimer;
class TrendIndicator;

// The console's one window: a view of the session. It lays out the controls, passes what the
// session's setters ask for to the part of the window that shows it, and hands the operator's
// clicks to the session's commands. It creates no service: the start-up steps are driven from
// outside (ConsoleStartUp). Closing it closes the device and debug ports and stops the loops.
class TFMain final : public QMainWindow,
                     private IDeviceView,
                     private ILogSink,
                     private ITrafficMemo,
                     private IConnectionView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFMain)

public:
    explicit TFMain(ConsoleSession& session, QWidget* parent = nullptr);
    ~TFMain() override;

    ConsoleSession& session() { return m_session; }
    OperatorCommands& commands();

    // Start-up steps of the window itself (see ConsoleStartUp).
    void prepareStartUp(); // the traffic memo's bound, a clean operator log
    void applyCommandLine(const CommandLineOptions& options);
    const ConnectionTileState& connectionTile() const { return m_connectionTile; }
    // Shows the window maximized; where no window manager maximizes it, it takes the available
    // area of the screen it is on. The layout fits any screen from 1280 x 800 up.
    void showFitted();

Q_SIGNALS:
    void closing(); // the window is closing: nothing more is to start

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void connectCommands();
    void switchAnimationsOff(); // [Display] Animations=0
    int askName(QString& name); // the operator's prompts for the session's commands
    int confirm(const QString& question);
    void FormCreate();
    void FormShow();
    void FormClose();
    void placeFloatingPanels();
    void rctSpacer4DblClick();
    void lblERRORDblClick();
    void btnOTAClick();
    void btnViewLogClick();

    // IDeviceView
    void GUIStato(const RunState& run) override;
    void SetStartButtonEnabled(bool enabled) override;
    void ApplyPhaseColors(int phase) override;
    void ShowTemperature(int phase, bool phase1b, float temperature, float setPoint) override;
    void ShowSetPointNeedle(float setPoint) override;
    void ShowTimeToEnd(int phase, qint32 timeLeft, std::optional<float> percent) override;
    void ShowPowerOn(bool on) override;
    void ShowAlarms(qint32 code) override;
    void ShowPhaseSetPoint(int phase, double setPoint) override;
    void ShowPhaseDuration(int phase, const TTime& duration) override;
    bool OpenSettingsEditor(const TSettings& settings) override;
    void runSettingsEditor(TSettings settings);
    void AddTrendValue(float temperature) override;
    void ClearPhase1bEnabler() override;
    // ILogSink
    void AppendLogLine(const QString& line) override;
    void MoveLogCaretToLineEnd() override;
    // ITrafficMemo
    void AppendTrafficLine(const QString& line) override;
    // IConnectionView
    void ShowConnectionTile(const ConnectionTileState& state) override;

    ConsoleSession& m_session;
    bool m_shown = false;
    ConnectionTileState m_connectionTile;
    bool m_connectionTileShown = false;

    CircularProgress* tmspPhase = nullptr;
    LogPanel* pnlMainLog = nullptr;
    PhaseSummaryPanel* pnlPH_SP_Dur = nullptr;
    StatusBar* pnlStatus = nullptr;
    CircularGauge* tmsgTemperature = nullptr;
    TrendIndicator* tmstiTemperature = nullptr;
    QWidget* pnlPhaseParameters = nullptr;
    PhaseParametersPanel* pnlPhaseParametersNEW = nullptr;
    MaintenancePanel* pnlAdvanced = nullptr;
    EmergencyBanner* pnlERROR = nullptr;

    std::unique_ptr<ProcessDisplay> m_display;
    std::unique_ptr<AlarmIndicators> m_alarms;
};
