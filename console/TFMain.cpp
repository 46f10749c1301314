#include "console/TFMain.h"

#include "app/ConsoleSession.h"
#include "console/FormatTemperature.h"
#include "console/panels/LogPanel.h"
#include "console/panels/MaintenancePanel.h"
#include "console/panels/PhaseParametersPanel.h"
#include "console/widgets/CircularGauge.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>

namespace {

constexpr double kTrafficLinePixels = 13.73; // height of one traffic memo line

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

TFMain::TFMain(ConsoleSession& session, QWidget* parent)
    : QMainWindow(parent)
    , m_session(session) {
    setObjectName(QStringLiteral("FMain"));
    buildWindow();
    m_session.attachView(*this, *this, *this, *this, [this](const QString& line) {
        pnlMainLog->mmoLogQuorvel->appendPlainText(line);
    });
    FormCreate();
    tmrInit = new QTimer(this);
    tmrInit->setObjectName(QStringLiteral("tmrInit"));
    tmrInit->setSingleShot(true);
    tmrInit->setInterval(m_session.config().startupDelay);
    connect(tmrInit, &QTimer::timeout, this, &TFMain::tmrInitTimer);
    tmrInit->start();
}

TFMain::~TFMain() = default;

void TFMain::buildWindow() {
    auto* pnlGUI = new QWidget(this);
    pnlGUI->setObjectName(QStringLiteral("pnlGUI"));
    setCentralWidget(pnlGUI);
    auto* gplyGUI = new QGridLayout(pnlGUI);
    gplyGUI->setObjectName(QStringLiteral("gplyGUI"));
    gplyGUI->setContentsMargins(0, 0, 0, 0);
    gplyGUI->setSpacing(0);
    gplyGUI->setColumnMinimumWidth(0, 400);
    gplyGUI->setColumnStretch(1, 1);
    gplyGUI->setRowMinimumHeight(1, 75);
    gplyGUI->setRowStretch(0, 1);
    gplyGUI->setRowStretch(2, 1);

    tmspPhase = new QWidget(pnlGUI);
    tmspPhase->setObjectName(QStringLiteral("tmspPhase"));
    tmspPhase->setFixedWidth(400);
    pnlMainLog = new LogPanel(pnlGUI);

    pnlPH_SP_Dur = new QWidget(pnlGUI);
    pnlPH_SP_Dur->setObjectName(QStringLiteral("pnlPH_SP_Dur"));
    auto* summary = new QGridLayout(pnlPH_SP_Dur);
    lblP1_SetPoint = MakeLabel(pnlPH_SP_Dur, "lblP1_SetPoint", FormatTemperature(0));
    lblP1_Duration = MakeLabel(pnlPH_SP_Dur, "lblP1_Duration", QStringLiteral("00:00:00"));
    lblP2_SetPoint = MakeLabel(pnlPH_SP_Dur, "lblP2_SetPoint", FormatTemperature(0));
    lblP2_Duration = MakeLabel(pnlPH_SP_Dur, "lblP2_Duration", QStringLiteral("00:00:00"));
    summary->addWidget(lblP1_SetPoint, 0, 0);
    summary->addWidget(lblP1_Duration, 1, 0);
    summary->addWidget(lblP2_SetPoint, 0, 1);
    summary->addWidget(lblP2_Duration, 1, 1);

    pnlStatus = new QWidget(pnlGUI);
    pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
    auto* status = new QHBoxLayout(pnlStatus);
    btnSwitchON = new QPushButton(QStringLiteral("Start"), pnlStatus);
    btnSwitchON->setObjectName(QStringLiteral("btnSwitchON"));
    rctERR_NO_CONNECTION = new QFrame(pnlStatus);
    rctERR_NO_CONNECTION->setObjectName(QStringLiteral("rctERR_NO_CONNECTION"));
    rctERR_NO_CONNECTION->setFrameShape(QFrame::Box);
    rctERR_NO_CONNECTION->setFixedSize(60, 60);
    status->addWidget(btnSwitchON);
    status->addStretch(1);
    status->addWidget(rctERR_NO_CONNECTION);

    tmsgTemperature = new CircularGauge(pnlGUI);
    tmsgTemperature->setObjectName(QStringLiteral("tmsgTemperature"));
    tmsgTemperature->setFixedWidth(400);
    tmstiTemperature = new QWidget(pnlGUI);
    tmstiTemperature->setObjectName(QStringLiteral("tmstiTemperature"));
    tmstiTemperature->installEventFilter(this);

    gplyGUI->addWidget(tmspPhase, 0, 0);
    gplyGUI->addWidget(pnlMainLog, 0, 1);
    gplyGUI->addWidget(pnlPH_SP_Dur, 1, 0);
    gplyGUI->addWidget(pnlStatus, 1, 1);
    gplyGUI->addWidget(tmsgTemperature, 2, 0);
    gplyGUI->addWidget(tmstiTemperature, 2, 1);

    // Floating panels over the trend.
    pnlPhaseParameters = new QWidget(tmstiTemperature);
    pnlPhaseParameters->setObjectName(QStringLiteral("pnlPhaseParameters"));
    pnlPhaseParametersNEW = new PhaseParametersPanel(tmstiTemperature);
    pnlAdvanced = new MaintenancePanel(tmstiTemperature);

    resize(1920, 877);
    placeFloatingPanels();
}

bool TFMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tmstiTemperature && event->type() == QEvent::Resize)
        placeFloatingPanels();
    return QMainWindow::eventFilter(watched, event);
}

void TFMain::placeFloatingPanels() {
    const QSize trend = tmstiTemperature->size();
    pnlPhaseParametersNEW->move(15, 15);
    pnlAdvanced->setGeometry(std::max(0, trend.width() - 300), 0, 300, trend.height());
}

void TFMain::FormCreate() {
    m_session.create();
    ApplyPhaseColors(0);
    pnlAdvanced->hide();
    pnlPhaseParameters->hide();
    pnlPhaseParametersNEW->hide();
    pnlAdvanced->showTools(false);
    tmsgTemperature->setArcWidth(0);
}

void TFMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFMain::FormShow() {
    m_session.show();
    setWindowTitle(QStringLiteral("Calidra ") + QStringLiteral(CALIDRA_VERSION_TEXT));
}

void TFMain::tmrInitTimer() {
    tmrInit->stop();
    // The traffic memo fills its panel's height; a hidden panel does not lay its memo out yet.
    m_session.trafficLog().setMaxudpline(
        static_cast<int>(pnlAdvanced->height() / kTrafficLinePixels));
    pnlMainLog->mmoLog->clear();
    const CommandLineOptions options = m_session.startUp();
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
    tmrInit->stop();
    m_session.close();
}

bool TFMain::Phase1b() const {
    return pnlPhaseParametersNEW->phase1bEnabled();
}

TTime TFMain::Phase1bDuration() const {
    return pnlPhaseParametersNEW->phase1bDuration();
}

float TFMain::Phase1bSetPoint() const {
    return static_cast<float>(pnlPhaseParametersNEW->phase1bSetPoint());
}

void TFMain::ClearPhase1bEnabler() {
    pnlPhaseParametersNEW->setPhase1bEnabled(false);
}

void TFMain::EditPH1(const TTime&, float) {
    // The phase-1 parameter sequence belongs to the parameter editor, which is not built yet.
}

void TFMain::GUIStato() {
    // The status tile's text belongs to the status display, which is not built yet.
}

void TFMain::SetStartButtonEnabled(bool enabled) {
    btnSwitchON->setEnabled(enabled);
}

void TFMain::ApplyPhaseColors(int) {
    // Phase colours belong to the status display, which is not built yet.
}

void TFMain::ShowTemperature() {
    tmsgTemperature->setValue(m_session.state().Temperature());
    tmsgTemperature->setCaption(FormatTemperature(m_session.state().CurrentSetPoint()));
}

void TFMain::ShowSetPointNeedle(float setPoint) {
    tmsgTemperature->setSetPoint(setPoint);
}

void TFMain::ShowTimeToEnd() {
    // The progress ring belongs to the status display, which is not built yet.
}

void TFMain::ShowPowerOn(bool) {
    // The needle's heater colour belongs to the status display, which is not built yet.
}

void TFMain::ShowAlarms(qint32) {
    // The alarm tiles and the emergency banner are not built yet.
}

void TFMain::ShowPhaseSetPoint(int phase, double setPoint) {
    (phase == 1 ? lblP1_SetPoint : lblP2_SetPoint)->setText(FormatTemperature(setPoint));
}

void TFMain::ShowPhaseDuration(int phase, const TTime& duration) {
    (phase == 1 ? lblP1_Duration : lblP2_Duration)
        ->setText(duration.toString(QStringLiteral("HH:mm:ss")));
}

void TFMain::OpenSettingsEditor() {
    // The settings editor is not built yet; the text is kept in JSONText.
}

void TFMain::AddTrendValue(float) {
    // The trend chart is not built yet.
}

void TFMain::AppendLogLine(const QString& line) {
    pnlMainLog->mmoLog->appendPlainText(line);
}

void TFMain::MoveLogCaretToLineEnd() {
    pnlMainLog->mmoLog->moveCursor(QTextCursor::EndOfLine);
}

void TFMain::AppendTrafficLine(const QString& line, int maxLines) {
    pnlAdvanced->AppendTrafficLine(line, maxLines);
}

void TFMain::ShowConnectionTile(const ConnectionTileState& state) {
    // Every datagram reports the same state while the device speaks: restyle only on a change.
    if (state == m_connectionTile && m_connectionTileShown)
        return;
    m_connectionTileShown = true;
    m_connectionTile = state;
    if (state.restoreStroke)
        rctERR_NO_CONNECTION->setStyleSheet(QStringLiteral("color: #B0E0E6;"));
    rctERR_NO_CONNECTION->setEnabled(state.tileEnabled);
}
