#pragma once

#include "core/TSettings.h"

#include <QDialog>

class QLabel;
class QPushButton;
class SteppedTrackBar;

// The device settings editor: the buzzer volume and the three stirrer settings on track bars,
// each with its value under it. Closes only by its two buttons: confirm (result 1) and cancel
// (result 2); Escape and the window system's close do nothing.
class TFSettings final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFSettings)

public:
    explicit TFSettings(QWidget* parent = nullptr);

    // The caption line from the name, each bar from its field (brought into its range and onto
    // its step), and each value label from its bar.
    void ShowSettings(const TSettings& settings);
    // Each field from its bar, the fraction dropped; the name is left alone.
    void StoreSettings(TSettings& settings) const;

    // Each panel is made from its bar and value label, so they come first.
    QLabel* const lblDeviceName;
    QWidget* const pnlDeviceName;
    SteppedTrackBar* const tbrSoundVolume;
    QLabel* const lblSoundVolumeValue;
    QWidget* const pnlSoundVolume;
    SteppedTrackBar* const tbrAgitatoreMax;
    QLabel* const lblAgitatoreMaxValue;
    QWidget* const pnlAgitatoreMax;
    SteppedTrackBar* const tbrAgitatoreMin;
    QLabel* const lblAgitatoreMinValue;
    QWidget* const pnlAgitatoreMin;
    SteppedTrackBar* const tbrAgitatoreInc;
    QLabel* const lblAgitatoreIncValue;
    QWidget* const pnlAgitatoreInc;
    QPushButton* const btnPhase1Cancel;
    QPushButton* const btnPhase1OK;

public Q_SLOTS:
    void reject() override;

private Q_SLOTS:
    void btnPhase1OKClick();
    void btnPhase1CancelClick();
};

// Opens the editor on `settings`, centred on the screen, and waits: 1 when confirmed, with each
// number field replaced by its bar's value (clamped and stepped even if nobody moved it); 2 when
// cancelled, with `settings` untouched. UI thread only; the wait runs a nested event loop.
int EditSettings(TSettings& settings, QWidget* parent = nullptr);
