/*
 * Builds the phase parameters editor as three fixed-height rows stacked in a fixed-size panel:
 * each row has a numbered tile, a set point, a duration and a confirm button. Confirming phase 1
 * or 2 emits phaseConfirmed with that row's current values. The 1b row's button is connected to
 * nothing; its values leave only through phase1bPlanChanged, which is emitted on any change to its
 * switch, set point or duration. The close button belongs to the panel's parent and follows the
 * panel on show, hide and move.
 */
#include "console/panels/PhaseParametersPanel.h"

#include "console/panels/ColorRect.h"
#include "console/widgets/ButtonImages.h"
#include "style/DarkStyle.h"

#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

constexpr int kRowHeight = 89;
constexpr int kColumnWidth = 185;
constexpr int kGap = 12;

QFont PixelFont(const QWidget* widget, int pixels) {
    QFont font = widget->font();
    font.setPixelSize(pixels);
    return font;
}

// Each set point starts at 25 and holds whole numbers from 0 to 200; the spin box clamps anything
// outside that range.
QSpinBox* MakeSetPoint(const char* name) {
    auto* box = new QSpinBox;
    box->setObjectName(QLatin1String(name));
    box->setRange(0, 200);
    box->setValue(25);
    box->setFixedSize(100, 35);
    box->setFont(PixelFont(box, 18));
    return box;
}

QTimeEdit* MakeDuration(const char* name) {
    // Each duration starts at 2:20:00 and is shown as hours, minutes and seconds, so it can never
    // pass 23:59:59.
    auto* edit = new QTimeEdit(QTime(2, 20, 0));
    edit->setObjectName(QLatin1String(name));
    edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    edit->setAlignment(Qt::AlignCenter);
    edit->setFixedSize(100, 35);
    edit->setFont(PixelFont(edit, 18));
    return edit;
}

// A row's confirm button. One that sends nothing (the 1b row's) keeps its picture and its place
// but promises nothing: neither the hand cursor nor the "send" tooltip.
enum class Sends { Yes, No };
QPushButton* MakeConfirm(const char* name, Sends sends = Sends::Yes) {
    auto* button = new QPushButton;
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(75, 75);
    button->setFlat(true);
    button->setIcon(ButtonIcon(ButtonImage::Confirm));
    button->setIconSize(QSize(60, 60));
    if (sends == Sends::Yes) {
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(QStringLiteral("Invia al dispositivo"));
        button->setAccessibleName(QStringLiteral("Invia al dispositivo"));
    }
    return button;
}

// A caption over its control, in a column of fixed width.
QWidget* Column(const QString& caption, QWidget* control, QWidget* unit = nullptr) {
    auto* column = new QWidget;
    column->setFixedWidth(kColumnWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(4);
    layout->addWidget(new QLabel(caption));
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(control);
    // Only the set-point column passes a unit label; the duration control stands alone in its
    // column.
    if (unit)
        line->addWidget(unit);
    line->addStretch(1);
    layout->addLayout(line);
    layout->addStretch(1);
    return column;
}

} // namespace

// The members are initialised in declaration order, so the controls exist before makeRow places
// them in the rows, and the checkbox exists before the 1b row puts it in its tile.
PhaseParametersPanel::PhaseParametersPanel(QWidget* parent)
    : QWidget(parent)
    , pnlPH1bEnabler(new QWidget)
    , chkPH1bEnabler(new QCheckBox)
    , sbSPPH1(MakeSetPoint("sbSPPH1"))
    , sbSPPH1b(MakeSetPoint("sbSPPH1b"))
    , sbSPPH2(MakeSetPoint("sbSPPH2"))
    , teDTPH1(MakeDuration("teDTPH1"))
    , teDTPH1b(MakeDuration("teDTPH1b"))
    , teDTPH2(MakeDuration("teDTPH2"))
    , btnDetailPH1OK(MakeConfirm("btnDetailPH1OK"))
    , btnDetailPH1bOK(MakeConfirm("btnDetailPH1bOK", Sends::No))
    , btnDetailPH2OK(MakeConfirm("btnDetailPH2OK"))
    , pnlBodyPH1(makeRow("pnlBodyPH1", QStringLiteral("1"), 0xFF4C8577, sbSPPH1, teDTPH1,
                         btnDetailPH1OK, QStringLiteral("1")))
    , pnlBodyPH1b(makeRow("pnlBodyPH1b", QStringLiteral("1 b"), 0xFF4C8577, sbSPPH1b, teDTPH1b,
                          btnDetailPH1bOK, QStringLiteral("1b")))
    , pnlBodyPH2(makeRow("pnlBodyPH2", QStringLiteral("2"), 0xFF345B50, sbSPPH2, teDTPH2,
                         btnDetailPH2OK, QStringLiteral("2")))
    , btnDetailParametersNEWClose(new QPushButton(parent)) {
    setObjectName(QStringLiteral("pnlPhaseParametersNEW"));
    SetPanelLook(this);
    chkPH1bEnabler->setObjectName(QStringLiteral("chkPH1bEnabler"));
    chkPH1bEnabler->setToolTip(QStringLiteral("Abilita la fase 1b"));
    chkPH1bEnabler->setAccessibleName(QStringLiteral("Abilita la fase 1b"));
    pnlPH1bEnabler->setObjectName(QStringLiteral("pnlPH1bEnabler"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlBodyPH1);
    layout->addWidget(pnlBodyPH1b);
    layout->addWidget(pnlBodyPH2);
    layout->addStretch(1);

    // The veil over the 1b details: visible exactly while phase 1b is not enabled.
    pnlPH1bEnabler->setParent(pnlBodyPH1b);
    pnlPH1bEnabler->setAutoFillBackground(true);
    pnlPH1bEnabler->setStyleSheet(QStringLiteral("background-color: rgba(53, 56, 75, 230);"));
    // Covers the row from just right of the 25-pixel tile to the panel's 497-pixel width, leaving
    // the number tile and its switch uncovered so the switch can still be reached.
    pnlPH1bEnabler->setGeometry(25, 0, 497 - 25, kRowHeight);
    // The row's columns were added before the veil, so it is raised to paint over them.
    pnlPH1bEnabler->raise();
    connect(chkPH1bEnabler, &QCheckBox::toggled, this, &PhaseParametersPanel::chkPH1bEnablerChange);
    // Called once by hand so the veil matches the switch's initial state; the plan announcement is
    // not connected yet, so nothing is emitted during construction.
    chkPH1bEnablerChange();
    // Connected after the veil's slot, so on a toggle the veil changes before the plan is
    // announced.
    connect(chkPH1bEnabler, &QCheckBox::toggled, this, &PhaseParametersPanel::announcePhase1bPlan);
    connect(sbSPPH1b, &QSpinBox::valueChanged, this, &PhaseParametersPanel::announcePhase1bPlan);
    connect(teDTPH1b, &QTimeEdit::timeChanged, this, &PhaseParametersPanel::announcePhase1bPlan);

    // btnDetailPH1bOK has no action: the 1b values serve only the automatic switch.
    connect(btnDetailPH1OK, &QPushButton::clicked, this,
            [this] { Q_EMIT phaseConfirmed(1, sbSPPH1->value(), teDTPH1->time()); });
    // Each confirm sends the values the row shows at the moment of the click; the spin box's
    // integer is widened to the signal's double.
    connect(btnDetailPH2OK, &QPushButton::clicked, this,
            [this] { Q_EMIT phaseConfirmed(2, sbSPPH2->value(), teDTPH2->time()); });

    // A glow centred on the whole panel (zero offset); setGraphicsEffect gives the panel ownership
    // of the effect.
    auto* glow = new QGraphicsDropShadowEffect(this);
    glow->setColor(QColor(0xB0, 0xE0, 0xE6, int(0.9 * 255)));
    glow->setBlurRadius(0.4 * 25);
    glow->setOffset(0, 0);
    setGraphicsEffect(glow);

    // The close button sits just right of the panel's top-right corner, over the trend.
    btnDetailParametersNEWClose->setObjectName(QStringLiteral("btnDetailParametersNEWClose"));
    btnDetailParametersNEWClose->setFixedSize(32, 32);
    btnDetailParametersNEWClose->setFlat(true);
    btnDetailParametersNEWClose->setCursor(Qt::PointingHandCursor);
    btnDetailParametersNEWClose->setIcon(ButtonIcon(ButtonImage::Cancel));
    btnDetailParametersNEWClose->setIconSize(QSize(30, 30));
    btnDetailParametersNEWClose->setToolTip(QStringLiteral("Chiudi"));
    btnDetailParametersNEWClose->setAccessibleName(QStringLiteral("Chiudi"));
    btnDetailParametersNEWClose->hide();
    connect(btnDetailParametersNEWClose, &QPushButton::clicked, this,
            &PhaseParametersPanel::closeRequested);

    setFixedSize(497, kFullHeight);
}

// Lays out the row as tile, set-point column, gap, duration column, gap and confirm button; the
// layout reparents each passed control into the row.
QWidget* PhaseParametersPanel::makeRow(const char* name, const QString& number, QRgb tileColor,
                                       QSpinBox* setPoint, QTimeEdit* duration,
                                       QPushButton* confirm, const QString& suffix) {
    auto* row = new QWidget;
    row->setObjectName(QLatin1String(name));
    row->setFixedHeight(kRowHeight);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);

    auto* tile = new ColorRect(QString(), QColor::fromRgba(tileColor), row);
    tile->setFixedWidth(25);
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 4, 0, 4);
    auto* label = new QLabel(number, tile);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(PixelFont(label, 24));
    label->setStyleSheet(QStringLiteral("color: #FFFFFF; background: transparent;"));
    tileLayout->addWidget(label, 1);
    // Only the 1b row carries the enabling switch, placed under its number inside the tile, where
    // the veil does not cover it.
    if (suffix == QLatin1String("1b"))
        tileLayout->addWidget(chkPH1bEnabler, 0, Qt::AlignHCenter);
    line->addWidget(tile);

    line->addWidget(Column(QStringLiteral("Set point fase ") + suffix, setPoint,
                           new QLabel(QStringLiteral("°C"))));
    line->addSpacing(kGap);
    line->addWidget(Column(QStringLiteral("Durata fase ") + suffix, duration));
    line->addSpacing(kGap);
    line->addWidget(confirm, 0, Qt::AlignVCenter);
    line->addStretch(1);
    return row;
}

bool PhaseParametersPanel::phase1bEnabled() const {
    return chkPH1bEnabler->isChecked();
}

void PhaseParametersPanel::setPhase1bEnabled(bool enabled) {
    chkPH1bEnabler->setChecked(enabled);
}

QTime PhaseParametersPanel::phase1bDuration() const {
    return teDTPH1b->time();
}

double PhaseParametersPanel::phase1bSetPoint() const {
    return sbSPPH1b->value();
}

// A snapshot of the switch, duration and set point as the controls show them right now.
Phase1bPlan PhaseParametersPanel::phase1bPlan() const {
    return Phase1bPlan{phase1bEnabled(), phase1bDuration(), phase1bSetPoint()};
}

void PhaseParametersPanel::announcePhase1bPlan() {
    Q_EMIT phase1bPlanChanged(phase1bPlan());
}

void PhaseParametersPanel::hidePhase1bRow() {
    // Keeps the width and drops to the two-row height. If the switch was on, unchecking it also
    // brings back the veil and emits phase1bPlanChanged with 1b off.
    setFixedSize(width(), kWithout1bHeight);
    chkPH1bEnabler->setChecked(false);
    pnlBodyPH1b->hide();
}

void PhaseParametersPanel::toggle() {
    setVisible(!isVisible());
}

void PhaseParametersPanel::chkPH1bEnablerChange() {
    // Reads the switch rather than a toggled argument, so the constructor can call it directly.
    pnlPH1bEnabler->setVisible(!chkPH1bEnabler->isChecked());
}

void PhaseParametersPanel::placeCloseButton() {
    // geometry() is in the parent's coordinates, which the close button shares as the parent's
    // child. For a panel at x 100 with width 497, right() is 596, so the button goes to x 597,
    // level with the panel's top.
    btnDetailParametersNEWClose->move(geometry().right() + 1, geometry().top());
    // Raised so the button paints above any sibling widgets it overlaps.
    btnDetailParametersNEWClose->raise();
}

void PhaseParametersPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Placed before it is shown, so it never appears at an old position.
    placeCloseButton();
    btnDetailParametersNEWClose->show();
}

void PhaseParametersPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    btnDetailParametersNEWClose->hide();
}

void PhaseParametersPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Every move of the panel within its parent brings the close button along.
    placeCloseButton();
}
