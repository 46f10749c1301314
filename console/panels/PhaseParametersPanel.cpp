#include "console/panels/PhaseParametersPanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

QSpinBox* MakeSetPoint(const char* name) {
    auto* box = new QSpinBox;
    box->setObjectName(QLatin1String(name));
    box->setRange(0, 200);
    box->setValue(25);
    box->setSuffix(QStringLiteral(" °C"));
    return box;
}

QTimeEdit* MakeDuration(const char* name) {
    auto* edit = new QTimeEdit(QTime(2, 20, 0));
    edit->setObjectName(QLatin1String(name));
    edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    edit->setAlignment(Qt::AlignCenter);
    return edit;
}

QPushButton* MakeConfirm(const char* name) {
    auto* button = new QPushButton(QStringLiteral("OK"));
    button->setObjectName(QLatin1String(name));
    return button;
}

QWidget* MakeRow(const char* name, const QString& number, QSpinBox* setPoint, QTimeEdit* duration,
                 QPushButton* confirm, const QString& suffix, QWidget* extra = nullptr) {
    auto* row = new QWidget;
    row->setObjectName(QLatin1String(name));
    auto* grid = new QGridLayout(row);
    auto* tile = new QLabel(number);
    tile->setAlignment(Qt::AlignCenter);
    tile->setMinimumWidth(25);
    grid->addWidget(tile, 0, 0, 2, 1);
    if (extra)
        grid->addWidget(extra, 2, 0);
    grid->addWidget(new QLabel(QStringLiteral("Set point fase ") + suffix), 0, 1);
    grid->addWidget(setPoint, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Durata fase ") + suffix), 0, 2);
    grid->addWidget(duration, 1, 2);
    grid->addWidget(confirm, 0, 3, 2, 1);
    return row;
}

} // namespace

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
    , btnDetailPH1bOK(MakeConfirm("btnDetailPH1bOK"))
    , btnDetailPH2OK(MakeConfirm("btnDetailPH2OK"))
    , pnlBodyPH1(MakeRow("pnlBodyPH1", QStringLiteral("1"), sbSPPH1, teDTPH1, btnDetailPH1OK,
                         QStringLiteral("1")))
    , pnlBodyPH1b(MakeRow("pnlBodyPH1b", QStringLiteral("1 b"), sbSPPH1b, teDTPH1b, btnDetailPH1bOK,
                          QStringLiteral("1b"), chkPH1bEnabler))
    , pnlBodyPH2(MakeRow("pnlBodyPH2", QStringLiteral("2"), sbSPPH2, teDTPH2, btnDetailPH2OK,
                         QStringLiteral("2"))) {
    setObjectName(QStringLiteral("pnlPhaseParametersNEW"));
    chkPH1bEnabler->setObjectName(QStringLiteral("chkPH1bEnabler"));
    pnlPH1bEnabler->setObjectName(QStringLiteral("pnlPH1bEnabler"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pnlBodyPH1);
    layout->addWidget(pnlBodyPH1b);
    layout->addWidget(pnlBodyPH2);

    // The veil over the 1b details: visible exactly while phase 1b is not enabled.
    pnlPH1bEnabler->setParent(pnlBodyPH1b);
    pnlPH1bEnabler->setStyleSheet(QStringLiteral("background-color: rgba(53, 56, 75, 230);"));
    pnlPH1bEnabler->setGeometry(30, 0, 467, 89);
    pnlPH1bEnabler->raise();
    connect(chkPH1bEnabler, &QCheckBox::toggled, this, &PhaseParametersPanel::chkPH1bEnablerChange);
    chkPH1bEnablerChange();
    // btnDetailPH1bOK has no action: the 1b values serve only the automatic switch.
    connect(btnDetailPH1OK, &QPushButton::clicked, this,
            [this] { Q_EMIT phaseConfirmed(1, sbSPPH1->value(), teDTPH1->time()); });
    connect(btnDetailPH2OK, &QPushButton::clicked, this,
            [this] { Q_EMIT phaseConfirmed(2, sbSPPH2->value(), teDTPH2->time()); });

    resize(497, kFullHeight);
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

void PhaseParametersPanel::hidePhase1bRow() {
    resize(width(), kWithout1bHeight);
    chkPH1bEnabler->setChecked(false);
    pnlBodyPH1b->hide();
}

void PhaseParametersPanel::chkPH1bEnablerChange() {
    pnlPH1bEnabler->setVisible(!chkPH1bEnabler->isChecked());
}
