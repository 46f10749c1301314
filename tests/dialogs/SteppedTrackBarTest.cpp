// The stepped track bar: clamping, snapping with halves to the even multiple, and notifications
// only for completed changes.
#include "console/dialogs/SteppedTrackBar.h"

#include <QSignalSpy>
#include <QSlider>
#include <gtest/gtest.h>

namespace {

// Each expected value traces the rounding. 55 is 5.5 steps, and halves go to the even 6, so 60; 65
// is 6.5 steps, so also 60; 6050 is 60.5 steps, so 6000, while 6150 is 61.5, so 6200. Multiples
// count from zero, not from the minimum, so 26 on 25..98 goes to 30.
TEST(SteppedTrackBar, SnapsToTheNearestMultipleHalvesToEvenEndsKept) {
    const struct {
        double value, minimum, maximum, step, expected;
    } rows[] = {
        {55, 20, 100, 10, 60},
        {65, 20, 100, 10, 60},
        {45, 20, 100, 10, 40},
        {54.9, 20, 100, 10, 50},
        {6040, 2000, 10000, 100, 6000},
        {6050, 2000, 10000, 100, 6000},
        {6150, 2000, 10000, 100, 6200},
        {300, 100, 1000, 100, 300},
        {5, 1, 10, 1, 5},
        {5.5, 1, 10, 1, 6},
        {5, 20, 100, 10, 20},             // clamped to the bottom
        {0, 2000, 10000, 100, 2000},      // clamped to the bottom
        {20000, 2000, 10000, 100, 10000}, // clamped to the top
        {-7, 1, 10, 1, 1},
        {20, 20, 100, 10, 20},
        {100, 20, 100, 10, 100},
        // Ends that are not multiples are kept; inside, multiples count from zero.
        {25, 25, 98, 10, 25},
        {98, 25, 98, 10, 98},
        {26, 25, 98, 10, 30},
        {94, 25, 98, 10, 90},
        {96, 25, 98, 10, 98}, // rounds to 100, past the top: the top
        {24.4, 24, 98, 10, 24},
    };
    for (const auto& row : rows) {
        // Both the static Snap and the widget's setValue are checked on the same row, so the two
        // paths must agree.
        EXPECT_EQ(SteppedTrackBar::Snap(row.value, row.minimum, row.maximum, row.step),
                  row.expected)
            << row.value << " on " << row.minimum << ".." << row.maximum << " step " << row.step;
        SteppedTrackBar bar;
        bar.setRange(row.minimum, row.maximum, row.step);
        bar.setValue(row.value);
        EXPECT_EQ(bar.value(), row.expected) << row.value;
    }
}

TEST(SteppedTrackBar, NotchesAreTheEndsAndTheMultiplesBetween) {
    SteppedTrackBar bar;
    bar.setRange(25, 98, 10);
    QSlider* slider = bar.slider();
    // The slider works in notch indices, not values. The two ends plus the seven multiples
    // strictly between them make nine notches, indices 0 to 8.
    ASSERT_EQ(slider->maximum(), 8); // 25, 30, 40, ..., 90, 98
    const double expected[] = {25, 30, 40, 50, 60, 70, 80, 90, 98};
    for (int notch = 0; notch <= slider->maximum(); ++notch) {
        slider->setValue(notch);
        EXPECT_EQ(bar.value(), expected[notch]) << notch;
    }
    // The mapping also runs backwards: 60 is the fifth notch, index 4.
    bar.setValue(60);
    EXPECT_EQ(slider->value(), 4);
}

TEST(SteppedTrackBar, NotifiesCompletedChangesNotDragging) {
    SteppedTrackBar bar;
    bar.setRange(20, 100, 10);
    bar.setValue(20);
    QSignalSpy changes(&bar, &SteppedTrackBar::valueChanged);

    QSlider* slider = bar.slider();
    // While the slider is held down, positions move without changing the value or notifying.
    slider->setSliderDown(true);
    slider->setSliderPosition(3);
    slider->setSliderPosition(5);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(bar.value(), 20);
    slider->setSliderDown(false);
    // Releasing notifies once with the last position: notch 5 on 20..100 step 10 is 20 + 5 × 10 =
    // 70.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.takeFirst().at(0).toDouble(), 70);

    // A single step moves one notch at once, with no drag to finish, so 70 becomes 80.
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.takeFirst().at(0).toDouble(), 80);

    bar.setValue(83); // snaps to 80: no change
    EXPECT_EQ(changes.count(), 0);
    // 200 clamps to the top, 100, which is a real change, so it notifies.
    bar.setValue(200);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.takeFirst().at(0).toDouble(), 100);
}

} // namespace
