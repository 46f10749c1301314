#pragma once

#include <QWidget>

class QCheckBox;
class QPushButton;
class QSpinBox;
class QTimeEdit;

// The floating editor of the phase parameters: rows for phase 1, phase 1b and phase 2, each with
// a set point and a duration. The 1b row is veiled while phase 1b is not enabled.
class PhaseParametersPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhaseParametersPanel)

public:
    static constexpr int kFullHeight = 268;
    static constexpr int kWithout1bHeight = 181;

    explicit PhaseParametersPanel(QWidget* parent = nullptr);

    // Without the 1b option the panel is cut and the 1b row hidden.
    void hidePhase1bRow();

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

private:
    void chkPH1bEnablerChange();
};
