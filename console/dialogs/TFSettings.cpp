/*
 * Builds the settings editor: a name line and four panels, each with a caption, a SteppedTrackBar
 * and a label showing its value, above a strip holding the cancel and confirm buttons.
 * ShowSettings loads a TSettings into the bars, the value labels follow their bars through
 * valueChanged, and StoreSettings writes the bars back with fractions dropped. EditSettings runs
 * the dialog modally and stores the values only on confirm.
 */
#include "console/dialogs/TFSettings.h"

#include "console/dialogs/CentreOnScreen.h"
#include "console/dialogs/SteppedTrackBar.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kClientWidth = 428;
constexpr int kClientHeight = 621;
constexpr int kNameHeight = 33;
constexpr int kPanelHeight = 120;
constexpr int kCaptionWidth = 120;
constexpr int kCaptionIndent = 8; // keeps the text off the window's edge
constexpr int kBarWidth = 303;
constexpr int kBarHeight = 24;
constexpr int kButtonSize = 75; // the bottom strip is as high as its buttons
constexpr int kButtonGap = 20;

// Unnamed labels become the panels' fixed captions; named ones are members that are filled in
// later.
QLabel* MakeLabel(const char* name = nullptr) {
    auto* label = new QLabel;
    if (name)
        label->setObjectName(QLatin1String(name));
    return label;
}

// Starts each bar at its minimum, which Snap keeps as it is, so every label first reads the low
// end of its range.
SteppedTrackBar* MakeBar(const char* name, double minimum, double maximum, double step) {
    auto* bar = new SteppedTrackBar;
    bar->setObjectName(QLatin1String(name));
    bar->setFixedSize(kBarWidth, kBarHeight);
    bar->setRange(minimum, maximum, step);
    bar->setValue(minimum);
    return bar;
}

QPushButton* MakeButton(const char* name, const char* image) {
    auto* button = new QPushButton;
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setIcon(QIcon(QLatin1String(image)));
    // The icon is 10 pixels smaller than the button, leaving 5 pixels on each side.
    button->setIconSize(QSize(kButtonSize - 10, kButtonSize - 10));
    // Enter must not pick a button for the operator: only a click (or Space on it) answers.
    button->setAutoDefault(false);
    return button;
}

// A setting's panel: its caption at the left, the bar centred in the rest, the value under it.
QWidget* MakePanel(const char* name, const QString& caption, SteppedTrackBar* bar, QLabel* value) {
    auto* panel = new QWidget;
    panel->setObjectName(QLatin1String(name));
    panel->setFixedHeight(kPanelHeight);
    QLabel* captionLabel = MakeLabel();
    captionLabel->setText(caption);
    // A fixed width with word wrap lets a long caption wrap onto more lines instead of widening
    // the panel.
    captionLabel->setFixedWidth(kCaptionWidth);
    captionLabel->setWordWrap(true);
    captionLabel->setIndent(kCaptionIndent);
    captionLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    value->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The value label is as wide as the bar, so its centred text sits under the bar's middle.
    value->setFixedWidth(kBarWidth);

    // The stretches above and below centre the bar and its value vertically in the 120-pixel
    // panel.
    auto* column = new QVBoxLayout;
    column->addStretch(1);
    column->addWidget(bar, 0, Qt::AlignHCenter);
    column->addWidget(value, 0, Qt::AlignHCenter);
    column->addStretch(1);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(captionLabel);
    // The column takes all the width left after the caption, and the bar is centred within it.
    row->addLayout(column, 1);
    return panel;
}

// The device name line is one centred label filling a 33-pixel strip.
QWidget* MakeNamePanel(QLabel* name) {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("pnlDeviceName"));
    panel->setFixedHeight(kNameHeight);
    name->setAlignment(Qt::AlignCenter);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(name);
    return panel;
}

// Italian format without grouping and with up to 15 significant digits: 2000 shows as "2000" and
// 2.5 as "2,5".
QString NumberText(double value) {
    QLocale italian(QLocale::Italian, QLocale::Italy);
    italian.setNumberOptions(QLocale::OmitGroupSeparator);
    return italian.toString(value, 'g', 15);
}

void ShowValue(const SteppedTrackBar* bar, QLabel* label) {
    label->setText(NumberText(bar->value()));
}

// Cuts toward zero. With the whole-number ranges and steps set below, the bar values are already
// whole.
qint32 Truncated(const SteppedTrackBar* bar) {
    return static_cast<qint32>(std::trunc(bar->value()));
}

} // namespace

TFSettings::TFSettings(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , lblDeviceName(MakeLabel("lblDeviceName"))
    , pnlDeviceName(MakeNamePanel(lblDeviceName))
    , tbrSoundVolume(MakeBar("tbrSoundVolume", 20, 100, 10))
    , lblSoundVolumeValue(MakeLabel("lblSoundVolumeValue"))
    , pnlSoundVolume(MakePanel("pnlSoundVolume", QStringLiteral("Volume avvisatore acustico"),
                               tbrSoundVolume, lblSoundVolumeValue))
    , tbrAgitatoreMax(MakeBar("tbrAgitatoreMax", 2000, 10000, 100))
    , lblAgitatoreMaxValue(MakeLabel("lblAgitatoreMaxValue"))
    , pnlAgitatoreMax(MakePanel("pnlAgitatoreMax", QStringLiteral("Velocità massima agitatore"),
                                tbrAgitatoreMax, lblAgitatoreMaxValue))
    , tbrAgitatoreMin(MakeBar("tbrAgitatoreMin", 100, 1000, 100))
    , lblAgitatoreMinValue(MakeLabel("lblAgitatoreMinValue"))
    , pnlAgitatoreMin(MakePanel("pnlAgitatoreMin", QStringLiteral("Velocità minima agitatore"),
                                tbrAgitatoreMin, lblAgitatoreMinValue))
    , tbrAgitatoreInc(MakeBar("tbrAgitatoreInc", 1, 10, 1))
    , lblAgitatoreIncValue(MakeLabel("lblAgitatoreIncValue"))
    , pnlAgitatoreInc(MakePanel("pnlAgitatoreInc", QStringLiteral("Incremento velocità agitatore"),
                                tbrAgitatoreInc, lblAgitatoreIncValue))
    , btnPhase1Cancel(MakeButton("btnPhase1Cancel", ":/images/buttons/cancel.svg"))
    , btnPhase1OK(MakeButton("btnPhase1OK", ":/images/buttons/confirm.svg")) {
    setObjectName(QStringLiteral("FSettings"));
    setWindowTitle(QStringLiteral("Impostazioni"));
    setFixedSize(kClientWidth, kClientHeight);

    // The two stretches centre the buttons as a pair, 20 pixels apart.
    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(kButtonGap);
    strip->addStretch(1);
    strip->addWidget(btnPhase1Cancel);
    strip->addWidget(btnPhase1OK);
    strip->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The panels stack from the top with no gaps, and the stretch sends the button strip to the
    // bottom.
    for (QWidget* panel :
         {pnlDeviceName, pnlSoundVolume, pnlAgitatoreMax, pnlAgitatoreMin, pnlAgitatoreInc})
        layout->addWidget(panel);
    layout->addStretch(1);
    layout->addLayout(strip);

    // Each value label follows its bar once a change is completed, not while the knob is dragged.
    const std::pair<SteppedTrackBar*, QLabel*> pairs[] = {{tbrSoundVolume, lblSoundVolumeValue},
                                                          {tbrAgitatoreMax, lblAgitatoreMaxValue},
                                                          {tbrAgitatoreMin, lblAgitatoreMinValue},
                                                          {tbrAgitatoreInc, lblAgitatoreIncValue}};
    // Each connection uses the label as its context, so it ends if the label is destroyed.
    for (const auto& [bar, label] : pairs) {
        // Fills each label from its bar's starting value before any change can fire.
        ShowValue(bar, label);
        connect(bar, &SteppedTrackBar::valueChanged, label,
                [bar, label] { ShowValue(bar, label); });
    }

    connect(btnPhase1OK, &QPushButton::clicked, this, &TFSettings::btnPhase1OKClick);
    connect(btnPhase1Cancel, &QPushButton::clicked, this, &TFSettings::btnPhase1CancelClick);
}

// Each setValue clamps and snaps its field; on the 20..100 bar with step 10, a volume of 125
// becomes 100 and 45 becomes 40. ShowValue then refreshes the label even when setValue emits
// nothing because the value did not differ.
void TFSettings::ShowSettings(const TSettings& settings) {
    lblDeviceName->setText(QStringLiteral("Dispositivo ") + settings.DeviceName);
    tbrSoundVolume->setValue(settings.SoundVolume);
    ShowValue(tbrSoundVolume, lblSoundVolumeValue);
    tbrAgitatoreMax->setValue(settings.StirMax);
    ShowValue(tbrAgitatoreMax, lblAgitatoreMaxValue);
    tbrAgitatoreMin->setValue(settings.StirMin);
    ShowValue(tbrAgitatoreMin, lblAgitatoreMinValue);
    tbrAgitatoreInc->setValue(settings.StirInc);
    ShowValue(tbrAgitatoreInc, lblAgitatoreIncValue);
}

// Reads the bars rather than the labels, so what is stored is the stepped value that was shown.
void TFSettings::StoreSettings(TSettings& settings) const {
    settings.SoundVolume = Truncated(tbrSoundVolume);
    settings.StirMax = Truncated(tbrAgitatoreMax);
    settings.StirMin = Truncated(tbrAgitatoreMin);
    settings.StirInc = Truncated(tbrAgitatoreInc);
}

void TFSettings::reject() {
    // Escape and closing the window must not dismiss the editor: only its buttons answer.
}

// Confirm ends with 1, the only result on which EditSettings stores anything.
void TFSettings::btnPhase1OKClick() {
    done(1);
}

void TFSettings::btnPhase1CancelClick() {
    done(2);
}

int EditSettings(TSettings& settings, QWidget* parent) {
    QPointer<TFSettings> dialog = new TFSettings(parent);
    dialog->ShowSettings(settings);
    CentreOnScreen(dialog);
    // The nested loop runs until a button calls done; reject cannot end it.
    const int result = dialog->exec();
    // The dialog may already be gone with its parent when the nested loop returns.
    if (result == 1 && dialog)
        dialog->StoreSettings(settings);
    delete dialog.data();
    // Any result other than 1 is reported as cancelled.
    return result == 1 ? 1 : 2;
}
