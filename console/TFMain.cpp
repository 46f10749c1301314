/*
 * Builds the console's main window and makes it the session's view. The constructor lays out the
 * widgets, hands them to ProcessDisplay and AlarmIndicators, wires the panels' signals to the
 * session's OperatorCommands, and registers the window with the session in its four view roles.
 * Most view setters then just forward to those helpers or to one panel. The settings editor and
 * failure boxes are deferred to the event loop rather than opened while a datagram is handled.
 * Closing emits closing() and then closes the session.
 */
#include "console/TFMain.h"

#include "app/ConsoleSession.h"
#include "app/LogViewerLauncher.h"
#include "app/OperatorCommands.h"
#include "console/AlarmIndicators.h"
#include "console/CalidraApplication.h"
#include "console/ProcessDisplay.h"
#include "console/dialogs/TFMsg.h"
#include "console/dialogs/TFPassword.h"
#include "console/dialogs/TFSettings.h"
#include "console/panels/EmergencyBanner.h"
#include "console/panels/LogPanel.h"
#include "console/panels/MaintenancePanel.h"
#include "console/panels/PhaseParametersPanel.h"
#include "console/panels/PhaseSummaryPanel.h"
#include "console/panels/StatusBar.h"
#include "console/widgets/AlarmTile.h"
#include "console/widgets/CircularGauge.h"
#include "console/widgets/CircularProgress.h"
#include "console/widgets/TrendIndicator.h"
#include "core/Failure.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHelpEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

namespace {

// prepareStartUp divides the maintenance panel's height by this to bound the traffic memo, e.g.
// 412 px / 13.73 = 30.007, truncated to 30 lines.
constexpr double kTrafficLinePixels = 13.73; // height of one traffic memo line

// The confirmation with "No" as the answer Enter gives: for a question asked while the device
// runs a procedure.
int ConfirmDefaultNo(const QString& question, QWidget* parent) {
    // The dialog is a local object, so the caller waits in exec() until it is answered; callers
    // treat 1 as "yes".
    TFMsg dialog(parent);
    dialog.SetMessage(question);
    dialog.SetKind(2);
    // The zero-delay timer fires only once exec() runs its loop, so it overrides whatever default
    // button kind 2 set. Because it is tied to the dialog, it is dropped if the dialog is gone.
    QTimer::singleShot(0, &dialog, [&dialog] {
        dialog.btnOK->setDefault(false);
        dialog.btnCancel->setDefault(true);
        dialog.btnCancel->setFocus();
    });
    return dialog.exec();
}

} // namespace

TFMain::TFMain(ConsoleSession& session, QWidget* parent)
    : QMainWindow(parent)
    , m_session(session) {
    setObjectName(QStringLiteral("FMain"));
    buildWindow();
    // ProcessDisplay keeps these widget pointers, so it can only be built after buildWindow has
    // created them.
    m_display = std::make_unique<ProcessDisplay>(ProcessDisplay::Widgets{
        tmspPhase, tmsgTemperature, tmstiTemperature, pnlStatus, pnlPH_SP_Dur});
    m_alarms = std::make_unique<AlarmIndicators>(*pnlStatus, *pnlERROR);
    connectCommands();
    // The four *this arguments are this window in each of its privately inherited view roles.
    // Companion lines go straight into the main log panel, and the commands' prompts come back to
    // askName and confirm.
    m_session.attachView(*this, *this, *this, *this,
                         std::bind_front(&LogPanel::appendCompanionLine, pnlMainLog),
                         OperatorCommands::Prompts{std::bind_front(&TFMain::askName, this),
                                                   std::bind_front(&TFMain::confirm, this)});
    // FormCreate calls ApplyPhaseColors, which goes through m_display, so it must follow the
    // display's creation.
    FormCreate();
    if (!m_session.config().animations)
        switchAnimationsOff();
}

// Zero durations make the phase ring and the gauge jump straight to each new value. The status
// tiles and the emergency banner stop cycling.
void TFMain::switchAnimationsOff() {
    tmspPhase->setAnimationDuration(0);
    tmsgTemperature->setAnimationDuration(0);
    for (AlarmTile* tile : pnlStatus->tiles())
        tile->setCycleEnabled(false);
    pnlERROR->setCycleEnabled(false);
}

TFMain::~TFMain() = default;

void TFMain::buildWindow() {
    auto* pnlGUI = new QWidget(this);
    pnlGUI->setObjectName(QStringLiteral("pnlGUI"));
    setCentralWidget(pnlGUI);
    // Column 0 is held at 400 px and column 1 takes all extra width. Rows 0 and 2 share the
    // leftover height, while row 1 is as tall as the 75 px summary panel.
    auto* gplyGUI = new QGridLayout(pnlGUI);
    gplyGUI->setObjectName(QStringLiteral("gplyGUI"));
    gplyGUI->setContentsMargins(0, 0, 0, 0);
    gplyGUI->setSpacing(0);
    gplyGUI->setColumnMinimumWidth(0, 400);
    gplyGUI->setColumnStretch(1, 1);
    gplyGUI->setRowStretch(0, 1);
    gplyGUI->setRowStretch(2, 1);

    tmspPhase = new CircularProgress(pnlGUI);
    tmspPhase->setObjectName(QStringLiteral("tmspPhase"));
    pnlMainLog = new LogPanel(pnlGUI);
    pnlPH_SP_Dur = new PhaseSummaryPanel(pnlGUI);
    pnlStatus = new StatusBar(pnlGUI);
    tmsgTemperature = new CircularGauge(pnlGUI);
    tmsgTemperature->setObjectName(QStringLiteral("tmsgTemperature"));
    tmstiTemperature = new TrendIndicator(pnlGUI);
    tmstiTemperature->setObjectName(QStringLiteral("tmstiTemperature"));
    // The trend's resizes re-place the floating panels in eventFilter.
    tmstiTemperature->installEventFilter(this);
    for (QWidget* fixed : {static_cast<QWidget*>(tmspPhase), static_cast<QWidget*>(pnlPH_SP_Dur),
                           static_cast<QWidget*>(tmsgTemperature)})
        fixed->setFixedWidth(400);
    for (QWidget* half :
         {static_cast<QWidget*>(tmspPhase), static_cast<QWidget*>(pnlMainLog),
          static_cast<QWidget*>(tmsgTemperature), static_cast<QWidget*>(tmstiTemperature)}) {
        // A zero minimum height and an Ignored vertical policy let rows 0 and 2 shrink to whatever
        // height is left, so these widgets' size hints cannot force the window taller than a small
        // screen.
        half->setMinimumHeight(0);
        half->setSizePolicy(half->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    }
    pnlPH_SP_Dur->setFixedHeight(75);

    gplyGUI->addWidget(tmspPhase, 0, 0);
    gplyGUI->addWidget(pnlMainLog, 0, 1);
    gplyGUI->addWidget(pnlPH_SP_Dur, 1, 0);
    gplyGUI->addWidget(pnlStatus, 1, 1);
    gplyGUI->addWidget(tmsgTemperature, 2, 0);
    gplyGUI->addWidget(tmstiTemperature, 2, 1);

    // Floating panels over the trend, and the emergency banner over the bottom of the window.
    pnlPhaseParameters = new QWidget(tmstiTemperature);
    pnlPhaseParameters->setObjectName(QStringLiteral("pnlPhaseParameters"));
    pnlPhaseParametersNEW = new PhaseParametersPanel(tmstiTemperature);
    pnlAdvanced = new MaintenancePanel(tmstiTemperature);
    pnlERROR = new EmergencyBanner(pnlGUI);
    // The connection tile's tooltip is built on demand in eventFilter.
    pnlStatus->tile(QStringLiteral("rctERR_NO_CONNECTION"))->installEventFilter(this);

    resize(1920, 877);
    // Gives the floating panels a first position from the trend's size at this point.
    placeFloatingPanels();
}

void TFMain::connectCommands() {
    // Clicks go straight to the session's commands, which report their own failures.
    OperatorCommands* c = &m_session.commands();
    StatusBar* bar = pnlStatus;
    connect(bar, &StatusBar::switchOnClicked, c, &OperatorCommands::SwitchOn);
    connect(bar, &StatusBar::switchOffClicked, c, &OperatorCommands::SwitchOff);
    // Both phase buttons reach the same command, told apart by the phase number.
    connect(bar, &StatusBar::phase1Clicked, c, [c] { c->Phase(1); });
    connect(bar, &StatusBar::phase2Clicked, c, [c] { c->Phase(2); });
    connect(bar, &StatusBar::settingsClicked, c, &OperatorCommands::RequestSettings);
    connect(bar, &StatusBar::phaseSettingsClicked, pnlPhaseParametersNEW,
            &PhaseParametersPanel::toggle);
    connect(bar, &StatusBar::viewLogClicked, this, &TFMain::btnViewLogClick);
    connect(bar, &StatusBar::maintenanceStripDoubleClicked, this, &TFMain::rctSpacer4DblClick);
    // The commands drive these enabled states back into the bar and the maintenance panel.
    connect(c, &OperatorCommands::startButtonEnabled, bar, &StatusBar::setStartEnabled);
    connect(c, &OperatorCommands::settingsButtonEnabled, bar, &StatusBar::setSettingsEnabled);
    connect(c, &OperatorCommands::executeButtonEnabled, pnlAdvanced,
            &MaintenancePanel::setExecuteEnabled);
    connect(pnlPhaseParametersNEW, &PhaseParametersPanel::phaseConfirmed, c,
            &OperatorCommands::EditPhase);
    connect(pnlPhaseParametersNEW, &PhaseParametersPanel::phase1bPlanChanged, &m_session,
            &ConsoleSession::setPhase1bPlan);
    connect(pnlPhaseParametersNEW, &PhaseParametersPanel::closeRequested, pnlPhaseParametersNEW,
            &QWidget::hide);
    connect(pnlAdvanced, &MaintenancePanel::commandListRequested, c,
            &OperatorCommands::RunCommandList);
    MaintenancePanel* tools = pnlAdvanced;
    connect(tools, &MaintenancePanel::otaRequested, this, &TFMain::btnOTAClick);
    connect(tools, &MaintenancePanel::fanMaxRequested, c, &OperatorCommands::FanMax);
    connect(tools, &MaintenancePanel::fanOffRequested, c, &OperatorCommands::FanOff);
    connect(tools, &MaintenancePanel::clearErrorsRequested, c, &OperatorCommands::ClearErrors);
    connect(tools, &MaintenancePanel::rebootRequested, c, &OperatorCommands::Reboot);
    // Closing also collapses the tools, so a later show through the command line or the password
    // starts without them unless that path asks for them.
    connect(tools, &MaintenancePanel::closeRequested, tools, [tools] {
        tools->hide();
        tools->showTools(false);
    });
    connect(pnlERROR, &EmergencyBanner::acknowledged, this, &TFMain::lblERRORDblClick);
    // The one road for failures ends here: shown the same way whatever sent them. Queued: a failure
    // met while a datagram is handled (phase 1b's set point not leaving) is shown once that
    // handling is over, so the box's event loop never runs inside the reading of the port.
    connect(&m_session, &ConsoleSession::failureReported, this, &CalidraApplication::ReportFailure,
            Qt::QueuedConnection);
}

// Returns AskName's result unchanged to the command that asked.
int TFMain::askName(QString& name) {
    return AskName(name, this);
}

int TFMain::confirm(const QString& question) {
    // Kind 2 is the same question dialog that btnOTAClick uses when no procedure runs.
    return ShowMsg(question, 2, this);
}

void TFMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    const QRect area = centralWidget()->rect();
    // The banner is outside the layout, so each resize pins it to the bottom of the central widget
    // at its fixed height. Raising it keeps it above the grid widgets it overlaps.
    pnlERROR->setGeometry(0, area.height() - EmergencyBanner::kHeight, area.width(),
                          EmergencyBanner::kHeight);
    pnlERROR->raise();
}

bool TFMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tmstiTemperature && event->type() == QEvent::Resize)
        placeFloatingPanels();
    if (event->type() == QEvent::ToolTip &&
        watched == pnlStatus->tile(QStringLiteral("rctERR_NO_CONNECTION"))) {
        // The link's health, worked out only when the operator asks.
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                           m_session.link().health().describe(), static_cast<QWidget*>(watched));
        // Returning true stops the default tooltip handling, so only the health text shows. Every
        // other event goes on to the base class.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFMain::placeFloatingPanels() {
    const QSize trend = tmstiTemperature->size();
    pnlPhaseParametersNEW->move(15, 15);
    // The maintenance panel is 300 px wide against the trend's right edge at full height. For a
    // trend 1520 wide it starts at x 1220; a trend narrower than 300 gives x 0 and the rest is
    // clipped.
    pnlAdvanced->setGeometry(std::max(0, trend.width() - 300), 0, 300, trend.height());
}

void TFMain::FormCreate() {
    // Start state: phase-0 colours, every floating panel hidden, tools collapsed, and a gauge arc
    // of zero width.
    ApplyPhaseColors(0);
    pnlAdvanced->hide();
    pnlPhaseParameters->hide();
    pnlPhaseParametersNEW->hide();
    pnlAdvanced->showTools(false);
    tmsgTemperature->setArcWidth(0);
}

void TFMain::showFitted() {
    // screen() can be null; then only showMaximized runs. Otherwise the explicit geometry holds
    // where no window manager maximizes.
    if (const QScreen* area = screen())
        setGeometry(area->availableGeometry());
    showMaximized();
}

void TFMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // m_shown lets FormShow run on the first show only, not after the window is hidden and shown
    // again.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFMain::FormShow() {
    setWindowTitle(QStringLiteral("Calidra ") + QStringLiteral(CALIDRA_VERSION_TEXT));
}

void TFMain::prepareStartUp() {
    // The traffic memo fills its panel's height; a hidden panel does not lay its memo out yet.
    pnlAdvanced->setTrafficLineBound(int(pnlAdvanced->height() / kTrafficLinePixels));
    pnlMainLog->clearLog();
}

void TFMain::applyCommandLine(const CommandLineOptions& options) {
    if (options.showAdvanced)
        pnlAdvanced->show();
    if (options.showAdvancedTools)
        pnlAdvanced->showTools(true);
    if (!options.phase1b)
        pnlPhaseParametersNEW->hidePhase1bRow();
}

void TFMain::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TFMain::FormClose() {
    // Slots on closing() run before the session is closed, at least for direct connections.
    Q_EMIT closing();
    m_session.close();
}

void TFMain::rctSpacer4DblClick() {
    QString entered;
    // Anything but 1 from the password dialog means it was cancelled, and nothing changes.
    if (AskPassword(entered, this) != 1)
        return;
    if (!m_session.maintenancePasswordMatches(entered))
        return; // silently, with no limit on attempts
    pnlAdvanced->show();
    pnlAdvanced->showTools(true);
}

void TFMain::lblERRORDblClick() {
    // The banner stays up when the acknowledgement is refused.
    if (m_session.commands().AcknowledgeEmergency())
        pnlERROR->hide();
}

void TFMain::btnOTAClick() {
    // The image lives beside the executable, or in the user's data folder for a system install:
    // the question names the folder the server really reads.
    const QString folder = m_session.config().exeDirIsWritable()
                               ? QStringLiteral("dell'eseguibile ")
                               : QStringLiteral("dei dati dell'utente ");
    QString question = QStringLiteral("Hai posizionato il file firmware nella cartella ") + folder +
                       m_session.NomeBIN() + QLatin1Char('?');
    // While a procedure runs, the question gets a warning line and "No" becomes the default
    // answer; either dialog's 1 means go ahead.
    const bool running = m_session.state().isRunning();
    if (running)
        question.prepend(QStringLiteral("La procedura è in corso.\r\n"));
    if ((running ? ConfirmDefaultNo(question, this) : ShowMsg(question, 2, this)) != 1)
        return;
    try {
        m_session.StartOta(); // throws Failure when the server cannot listen: nothing is sent
    } catch (const std::exception& e) {
        m_session.reportFailure(FailureText(e));
    }
}

void TFMain::btnViewLogClick() {
    const QString message =
        LaunchLogViewer(m_session.config().exeDirOrDefault(), m_session.trafficLog().UDPLogFile());
    // Only a non-empty message from the launcher reaches the operator log.
    if (!message.isEmpty())
        m_session.Logga(message);
}

void TFMain::ClearPhase1bEnabler() {
    pnlPhaseParametersNEW->setPhase1bEnabled(false);
}

// The IDeviceView, ILogSink and ITrafficMemo overrides from here on pass straight through to
// ProcessDisplay, AlarmIndicators or the one panel concerned.
void TFMain::GUIStato(const RunState& run) {
    m_display->GUIStato(run);
}

void TFMain::SetStartButtonEnabled(bool enabled) {
    pnlStatus->setStartEnabled(enabled);
}

void TFMain::ApplyPhaseColors(int phase) {
    m_display->ApplyPhaseColors(phase);
}

void TFMain::ShowTemperature(int phase, bool phase1b, float temperature, float setPoint) {
    m_display->ShowTemperature(phase, phase1b, temperature, setPoint);
}

void TFMain::ShowSetPointNeedle(float setPoint) {
    m_display->ShowSetPointNeedle(setPoint);
}

void TFMain::ShowTimeToEnd(int phase, qint32 timeLeft, std::optional<float> percent) {
    m_display->ShowTimeToEnd(phase, timeLeft, percent);
}

void TFMain::ShowPowerOn(bool on) {
    m_display->ShowPowerOn(on);
}

void TFMain::ShowAlarms(qint32 code) {
    m_alarms->ShowAlarms(code);
}

void TFMain::ShowPhaseSetPoint(int phase, double setPoint) {
    m_display->ShowPhaseSetPoint(phase, setPoint);
}

void TFMain::ShowPhaseDuration(int phase, const TTime& duration) {
    m_display->ShowPhaseDuration(phase, duration);
}

bool TFMain::OpenSettingsEditor(const TSettings& settings) {
    // Not from inside the datagram's handling: the device keeps being read, decoded and shown
    // while the operator edits.
    QTimer::singleShot(0, this, [this, settings] { runSettingsEditor(settings); });
    // Returns at once. The outcome reaches the session later through settingsEditorClosed.
    return true;
}

// Takes the settings by value, so the editor changes its own copy; a result of 1 means accepted,
// and the session gets the edited copy either way.
void TFMain::runSettingsEditor(TSettings settings) {
    const int result = EditSettings(settings, this);
    m_session.settingsEditorClosed(result == 1, settings);
}

void TFMain::AddTrendValue(float temperature) {
    m_display->AddTrendValue(temperature);
}

void TFMain::AppendLogLine(const QString& line) {
    pnlMainLog->appendLogLine(line);
}

void TFMain::MoveLogCaretToLineEnd() {
    pnlMainLog->moveLogCaretToLineEnd();
}

void TFMain::AppendTrafficLine(const QString& line) {
    pnlAdvanced->AppendTrafficLine(line);
}

void TFMain::ShowConnectionTile(const ConnectionTileState& state) {
    // Every datagram reports the same state while the device speaks: restyle only on a change.
    if (state == m_connectionTile && m_connectionTileShown)
        return;
    // m_connectionTileShown makes sure the first state is applied even when it equals the
    // default-constructed m_connectionTile.
    m_connectionTileShown = true;
    m_connectionTile = state;
    m_alarms->ShowConnectionTile(state);
}

OperatorCommands& TFMain::commands() {
    return m_session.commands();
}
