#pragma once

#include "core/IConnectionView.h"
#include "core/IDeviceView.h"
#include "core/ILogSink.h"
#include "core/ITrafficMemo.h"
#include "core/TSettings.h"

#include <QMainWindow>

class CircularGauge;
class ConsoleSession;
class LogPanel;
class MaintenancePanel;
class PhaseParametersPanel;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;

// The console's one window: a view of the session. It lays out the controls, shows what the
// session's setters ask for and turns the operator's clicks into session calls. Showing it greets
// the device; a second later the start-up timer applies the command line and starts discovery
// and the watchdog. Closing it closes the device and debug ports and stops the loops.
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
    bool Phase1b() const override;
    TSettings LSettings; // the device settings being edited
    const ConnectionTileState& connectionTile() const { return m_connectionTile; }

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

    ConsoleSession& m_session;
    QTimer* tmrInit = nullptr;
    bool m_shown = false;
    ConnectionTileState m_connectionTile;
    bool m_connectionTileShown = false;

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
