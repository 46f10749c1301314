// The settings editor: what it shows for the values it is given, what confirming stores, and
// that only its two buttons close it.
#include "console/dialogs/TFSettings.h"

#include "console/dialogs/SteppedTrackBar.h"
#include "tests/dialogs/ModalAnswer.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The order is volume, then stirrer maximum, minimum and increment, matching the order of the
// numbers in each TSettings row of the table.
QStringList ValueLabels(const TFSettings* dialog) {
    return {dialog->lblSoundVolumeValue->text(), dialog->lblAgitatoreMaxValue->text(),
            dialog->lblAgitatoreMinValue->text(), dialog->lblAgitatoreIncValue->text()};
}

// before is what the editor opens on, labels is what its four value labels show, and confirmed is
// what confirming must store. The name in confirmed is not used.
struct EditCase {
    const char* name;
    TSettings before;
    const char* caption;
    QStringList labels;
    TSettings confirmed;
};

void PrintTo(const EditCase& row, std::ostream* out) {
    *out << row.name;
}

class EditSettingsRows : public ::testing::TestWithParam<EditCase> {};

// Opens the editor on the row's settings, reads it back and presses `button`.
int EditAndPress(TSettings& settings, QPushButton* const TFSettings::*button, QString* caption,
                 QStringList* labels) {
    // The answer reads the editor back and clicks the button chosen by the member pointer, so one
    // helper serves both OK and Cancel.
    ModalAnswer answer([&](QDialog* dialog) {
        auto* editor = qobject_cast<TFSettings*>(dialog);
        // A failed ASSERT here returns only from the answer. The editor then stays open until
        // ModalAnswer's deadline closes it.
        ASSERT_NE(editor, nullptr);
        *caption = editor->lblDeviceName->text();
        *labels = ValueLabels(editor);
        QTest::mouseClick(editor->*button, Qt::LeftButton);
    });
    const int result = EditSettings(settings);
    EXPECT_TRUE(answer.answered());
    return result;
}

TEST_P(EditSettingsRows, ShowsSteppedValuesAndConfirmStoresThem) {
    const EditCase& row = GetParam();
    TSettings settings = row.before;
    QString caption;
    QStringList labels;
    EXPECT_EQ(EditAndPress(settings, &TFSettings::btnPhase1OK, &caption, &labels), 1);
    EXPECT_EQ(caption, QString::fromUtf8(row.caption));
    EXPECT_EQ(labels, row.labels);
    // The name is shown but never edited, so it must come back as it went in.
    EXPECT_EQ(settings.DeviceName, row.before.DeviceName);
    EXPECT_EQ(settings.SoundVolume, row.confirmed.SoundVolume);
    EXPECT_EQ(settings.StirMax, row.confirmed.StirMax);
    EXPECT_EQ(settings.StirMin, row.confirmed.StirMin);
    EXPECT_EQ(settings.StirInc, row.confirmed.StirInc);
}

TEST_P(EditSettingsRows, CancelLeavesTheSettings) {
    const EditCase& row = GetParam();
    TSettings settings = row.before;
    QString caption;
    QStringList labels;
    // Cancel returns 2. The labels still showed the snapped values, yet the settings keep the
    // unsnapped ones, such as 55 and 6040 in the Stepped row.
    EXPECT_EQ(EditAndPress(settings, &TFSettings::btnPhase1Cancel, &caption, &labels), 2);
    EXPECT_EQ(labels, row.labels);
    EXPECT_EQ(settings.SoundVolume, row.before.SoundVolume);
    EXPECT_EQ(settings.StirMax, row.before.StirMax);
    EXPECT_EQ(settings.StirMin, row.before.StirMin);
    EXPECT_EQ(settings.StirInc, row.before.StirInc);
}

// The rows trace the bars' ranges. 55 snaps to 60 and 6040 to 6000. The values 5, 0, 0 and 0 clamp
// to the bottoms 20, 2000, 100 and 1, and 500, 20000, 5000 and 99 clamp to the tops 100, 10000,
// 1000 and 10. An empty name leaves the caption ending in a space.
INSTANTIATE_TEST_SUITE_P(
    Table, EditSettingsRows,
    ::testing::Values(EditCase{"Stepped",
                               TSettings{QStringLiteral("Reattore-1"), 55, 6040, 300, 5},
                               "Dispositivo Reattore-1",
                               {QStringLiteral("60"), QStringLiteral("6000"), QStringLiteral("300"),
                                QStringLiteral("5")},
                               TSettings{QString(), 60, 6000, 300, 5}},
                      EditCase{"ClampedToTheBottoms",
                               TSettings{QString(), 5, 0, 0, 0},
                               "Dispositivo ",
                               {QStringLiteral("20"), QStringLiteral("2000"), QStringLiteral("100"),
                                QStringLiteral("1")},
                               TSettings{QString(), 20, 2000, 100, 1}},
                      EditCase{"ClampedToTheTops",
                               TSettings{QStringLiteral("R"), 500, 20000, 5000, 99},
                               "Dispositivo R",
                               {QStringLiteral("100"), QStringLiteral("10000"),
                                QStringLiteral("1000"), QStringLiteral("10")},
                               TSettings{QString(), 100, 10000, 1000, 10}}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST(EditSettings, EscapeAndCloseDoNotDismissIt) {
    bool stillOpen = false;
    ModalAnswer answer([&](QDialog* dialog) {
        // Escape and a close request both reach the dialog, and it must still be visible
        // afterwards. Cancel then ends it, so the result is 2.
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->close();
        stillOpen = dialog->isVisible();
        QTest::mouseClick(qobject_cast<TFSettings*>(dialog)->btnPhase1Cancel, Qt::LeftButton);
    });
    TSettings settings{QStringLiteral("R"), 60, 6000, 300, 5};
    EXPECT_EQ(EditSettings(settings), 2);
    EXPECT_TRUE(stillOpen);
}

TEST(EditSettings, EnterDoesNotPressAButton) {
    bool stillOpen = false;
    ModalAnswer answer([&](QDialog* dialog) {
        QWidget* focused = dialog->focusWidget();
        // Return goes to the focused widget, or to the dialog when nothing has focus. It must
        // press neither button, so OK is clicked to finish.
        QTest::keyClick(focused ? focused : dialog, Qt::Key_Return);
        stillOpen = dialog->isVisible();
        QTest::mouseClick(qobject_cast<TFSettings*>(dialog)->btnPhase1OK, Qt::LeftButton);
    });
    TSettings settings{QStringLiteral("R"), 60, 6000, 300, 5};
    EXPECT_EQ(EditSettings(settings), 1);
    EXPECT_TRUE(stillOpen);
}

TEST(TFSettings, ValueLabelFollowsTheBarWhenTheDragEnds) {
    TFSettings dialog;
    dialog.ShowSettings(TSettings{QStringLiteral("R"), 60, 6000, 300, 5});
    QSlider* slider = dialog.tbrSoundVolume->slider();
    // While the volume bar is dragged to its last notch the label keeps the old 60; it shows 100
    // only on release.
    slider->setSliderDown(true);
    slider->setSliderPosition(slider->maximum());
    EXPECT_EQ(dialog.lblSoundVolumeValue->text(), u"60");
    slider->setSliderDown(false);
    EXPECT_EQ(dialog.lblSoundVolumeValue->text(), u"100");

    // A single step on the maximum bar moves one step of 100, from 6000 to 6100, and updates the
    // label at once.
    dialog.tbrAgitatoreMax->slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(dialog.lblAgitatoreMaxValue->text(), u"6100");

    // stored starts at zeros so that each of the four fields is seen to be written. Minimum and
    // increment keep the 300 and 5 that were shown.
    TSettings stored{QStringLiteral("R"), 0, 0, 0, 0};
    dialog.StoreSettings(stored);
    EXPECT_EQ(stored.SoundVolume, 100);
    EXPECT_EQ(stored.StirMax, 6100);
    EXPECT_EQ(stored.StirMin, 300);
    EXPECT_EQ(stored.StirInc, 5);
}

TEST(TFSettings, LayoutOfTheEditor) {
    TFSettings dialog;
    dialog.show();
    EXPECT_EQ(dialog.objectName(), u"FSettings");
    EXPECT_EQ(dialog.windowTitle(), u"Impostazioni");
    EXPECT_EQ(dialog.size(), QSize(428, 621));
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowMinMaxButtonsHint));
    EXPECT_EQ(dialog.pnlDeviceName->geometry(), QRect(0, 0, 428, 33));
    const struct {
        QWidget* panel;
        SteppedTrackBar* bar;
        QLabel* value;
        const char* caption;
        double minimum, maximum, step, initial;
    } rows[] = {
        {dialog.pnlSoundVolume, dialog.tbrSoundVolume, dialog.lblSoundVolumeValue,
         "Volume avvisatore acustico", 20, 100, 10, 20},
        {dialog.pnlAgitatoreMax, dialog.tbrAgitatoreMax, dialog.lblAgitatoreMaxValue,
         "Velocità massima agitatore", 2000, 10000, 100, 2000},
        {dialog.pnlAgitatoreMin, dialog.tbrAgitatoreMin, dialog.lblAgitatoreMinValue,
         "Velocità minima agitatore", 100, 1000, 100, 100},
        {dialog.pnlAgitatoreInc, dialog.tbrAgitatoreInc, dialog.lblAgitatoreIncValue,
         "Incremento velocità agitatore", 1, 10, 1, 1},
    };
    // The panels are stacked under the 33-pixel name panel, each 120 high, with tops at 33, 153,
    // 273 and 393.
    int top = 33;
    for (const auto& row : rows) {
        EXPECT_EQ(row.panel->geometry(), QRect(0, top, 428, 120)) << row.caption;
        top += 120;
        EXPECT_EQ(row.bar->size(), QSize(303, 24)) << row.caption;
        EXPECT_EQ(row.bar->minimum(), row.minimum);
        EXPECT_EQ(row.bar->maximum(), row.maximum);
        EXPECT_EQ(row.bar->step(), row.step);
        EXPECT_EQ(row.bar->value(), row.initial);
        // The value sits under its bar, centred on it.
        EXPECT_GE(row.value->y(), row.bar->geometry().bottom());
        EXPECT_EQ(row.value->geometry().center().x(), row.bar->geometry().center().x());
        bool captionFound = false;
        // findChildren searches all descendants, so the caption may sit anywhere inside the panel.
        // It must also be 120 wide.
        for (const QLabel* label : row.panel->findChildren<QLabel*>())
            captionFound |=
                label->text() == QString::fromUtf8(row.caption) && label->width() == 120;
        EXPECT_TRUE(captionFound) << row.caption;
    }
    for (QPushButton* button : {dialog.btnPhase1Cancel, dialog.btnPhase1OK}) {
        EXPECT_EQ(button->size(), QSize(75, 75));
        // A QRect's bottom is its top plus its height minus one, so 620 puts both buttons flush
        // with the foot of the 621-high dialog.
        EXPECT_EQ(button->geometry().bottom(), 620);
    }
    EXPECT_LT(dialog.btnPhase1Cancel->x(), dialog.btnPhase1OK->x());
    // The right edge is 427 in a 428-wide dialog, so this holds when the gap left of Cancel equals
    // the gap right of OK, for example Cancel at 10 and OK ending at 417.
    EXPECT_EQ(dialog.btnPhase1Cancel->x() + dialog.btnPhase1OK->geometry().right(), 427);
}

} // namespace
