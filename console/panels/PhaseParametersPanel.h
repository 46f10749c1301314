#pragma once

#include "core/Phase1bPlan.h"

#include <QColor>
#include <QTime>
#include <QWidget>

class QCheckBox;
class QPushButton;
class QSpinBox;
class QTimeEdit;

// The floating editor of the phase parameters: rows for phase 1, phase 1b and phase 2, each with
// a set point and a duration. The 1b row is veiled while phase 1b is not enabled. Its values
// belong to the panel alone: they are neither saved nor refreshed from the device.
class PhaseParametersPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhaseParametersPanel)

public:
    static constexpr int kFullHeight = 268;
    static constexpr int kWithout1bHeight = 181;

    explicit PhaseParametersPanel(QWidget* parent = nullptr);

    // Without the 1b option the panel is cut and the 1b row hidden.
    void hidePhase1bRow();
    void toggle(); // btnPhaseSettingsClick

    bool phase1bEnabled() const;
    void setPhase1bEnabled(bool enabled);
    QTime phase1bDuration() const;
    double phase1bSetPoint() const;
    Phase1bPlan phase1bPlan() const;

Q_SIGNALS:
    // The operator confirmed a row (phase 1 or 2) with these values.
    void phaseConfirmed(int phase, double setPoint, const QTime& duration);
    void closeRequested();
    // The 1b switch, set point or duration changed: the operator's plan as it now stands.
    void phase1bPlanChanged(const Phase1bPlan& plan);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void chkPH1bEnablerChange();
    void announcePhase1bPlan();
    void placeCloseButton();
    QWidget* makeRow(const char* name, const QString& number, QRgb tileColor, QSpinBox* setPoint,
                     QTimeEdit* duration, QPushButton* confirm, const QString& suffix);

    QWidget* const pnlPH1bEnabler;
    QCheckBox* const chkPH1bEnabler;
    QSpinBox* const sbSPPH1;
    QSpinBox* const sbSPPH1b;
    QSpinBox* const sbSPPH2;
    QTimeEdit* const teDTPH1;
    QTimeEdit* const teDTPH1b;
    QTimeEdit* const teDTPH2;
    QPushButton* const btnDetailPH1OK;
    QPushButton* const btnDetailPH1bOK;
    QPushButton* const btnDetailPH2OK;
    QWidget* const pnlBodyPH1;
    QWidget* const pnlBodyPH1b;
    QWidget* const pnlBodyPH2;
    QPushButton* const btnDetailParametersNEWClose; // a child of the panel's parent
};
