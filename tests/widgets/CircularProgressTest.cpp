// The phase progress ring: settings read back, the unclamped value and its text, the glide.
#include "console/widgets/CircularProgress.h"

#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

namespace {

using WidgetTest::waitUntil;

// Pins the defaults of a freshly built ring that has never been shown, so any change to its
// starting colours, sizes, fonts or texts must be mirrored here.
TEST(CircularProgress, StartsWithTheLayoutsLook) {
    CircularProgress ring;
    EXPECT_EQ(ring.backgroundColor(), QColor(0xFF262835));
    EXPECT_EQ(ring.unfinishedColor(), QColor(0xFF46495E));
    EXPECT_EQ(ring.borderWidth(), 10);
    EXPECT_EQ(ring.indicatorDotColor(), QColor(Qt::white));
    EXPECT_EQ(ring.tickCount(), 100);
    EXPECT_EQ(ring.tickSize(), 5);
    EXPECT_EQ(ring.tickColor(), QColor(0xFF46495E));
    EXPECT_EQ(ring.tickWidth(), 2);
    EXPECT_EQ(ring.tickTextColor(), QColor(Qt::white));
    EXPECT_EQ(ring.captionColor(), QColor(Qt::white));
    EXPECT_EQ(ring.valueTextColor(), QColor(Qt::white));
    EXPECT_EQ(ring.captionFont().pixelSize(), 16);
    EXPECT_EQ(ring.valueFont().pixelSize(), 25);
    EXPECT_EQ(ring.centreText(), QStringLiteral("Fase 0"));
    EXPECT_EQ(ring.caption(), QStringLiteral("Tempo restante 00:00:00"));
    EXPECT_EQ(ring.valueText(), QStringLiteral("0%"));
    EXPECT_EQ(ring.animationDuration(), 300);
}

// Each setter is checked only through its own getter, so nothing here needs the ring to be shown
// or painted.
TEST(CircularProgress, SettingsReadBack) {
    CircularProgress ring;
    ring.setBorderColor(QColor(0xFFB0E0E6));
    ring.setFillColor(QColor(0xFF71AD9E));
    ring.setIndicatorColor(QColor(0xFF3C685A));
    ring.setTickTextColor(QColor(0xFFFFFF00));
    ring.setCentreText(QStringLiteral("Fase 1b"));
    ring.setCaption(QStringLiteral("Tempo restante 01:10:00"));
    EXPECT_EQ(ring.borderColor(), QColor(0xFFB0E0E6));
    EXPECT_EQ(ring.fillColor(), QColor(0xFF71AD9E));
    EXPECT_EQ(ring.indicatorColor(), QColor(0xFF3C685A));
    EXPECT_EQ(ring.tickTextColor(), QColor(0xFFFFFF00));
    EXPECT_EQ(ring.centreText(), QStringLiteral("Fase 1b"));
    EXPECT_EQ(ring.caption(), QStringLiteral("Tempo restante 01:10:00"));
}

// Each row gives the value set, the arc drawn and the text shown. For example, -12 draws an arc of
// 0 but reads "-12%", 130 draws 100 but reads "130%", and 49.5 keeps an arc of 49.5 while its text
// rounds to "50%".
TEST(CircularProgress, KeepsTheValueUnclampedAndDrawsTheArcClamped) {
    struct Row {
        double value;
        double arc;
        const char* text;
    };
    const Row rows[] = {{50, 50, "50%"},     {-12, 0, "-12%"}, {130, 100, "130%"},
                        {49.5, 49.5, "50%"}, {0.4, 0.4, "0%"}, {100, 100, "100%"}};
    // Because the ring is never shown, setValue moves displayedValue straight to the clamped
    // target, so each row can compare exact doubles.
    CircularProgress ring; // hidden: no glide
    for (const Row& row : rows) {
        ring.setValue(row.value);
        EXPECT_EQ(ring.value(), row.value);
        EXPECT_EQ(ring.displayedValue(), row.arc) << row.value;
        EXPECT_EQ(ring.valueText(), QLatin1String(row.text)) << row.value;
    }
}

TEST(CircularProgress, GlidesToANewValueOnlyWhileVisible) {
    CircularProgress ring;
    // A 40 ms glide keeps the wait below short while still leaving a frame in which the arc is
    // visibly between two values.
    ring.setAnimationDuration(40);
    ring.setValue(60);
    EXPECT_EQ(ring.displayedValue(), 60) << "a hidden ring jumps";

    ring.resize(200, 200);
    ASSERT_TRUE(WidgetTest::showAndPaint(ring));
    ring.setValue(20);
    EXPECT_EQ(ring.value(), 20);
    EXPECT_EQ(ring.valueText(), QStringLiteral("20%"));
    // value() and valueText() already report 20, but the arc glides down from 60, so right after
    // the call it is still above 20.
    EXPECT_GT(ring.displayedValue(), 20) << "the arc starts from where it was";
    // Exact equality means the glide's last frame must land on the target itself, not on a value
    // near it.
    EXPECT_TRUE(waitUntil([&] { return ring.displayedValue() == 20; }));

    ring.setValue(90);
    // The ring is hidden while it is still gliding towards 90.
    ring.hide();
    EXPECT_EQ(ring.displayedValue(), 90) << "hiding ends the glide at the target";
}

// faceBuildCount counts rebuilds of the ring's face. Value, border, fill and caption changes must
// repaint without rebuilding it, while a tick text colour change and a resize must each rebuild it
// once.
TEST(CircularProgress, RedrawsItsFaceOnlyForFaceSettings) {
    CircularProgress ring;
    // A zero duration makes setValue(42) jump, so the paint waited for below is not one of the
    // glide's frames.
    ring.setAnimationDuration(0);
    ring.resize(200, 200);
    ASSERT_TRUE(WidgetTest::showAndPaint(ring));
    const int faces = ring.faceBuildCount();

    ring.setValue(42);
    ring.setBorderColor(QColor(0xFFFFFF00));
    ring.setFillColor(QColor(0xFF71AD9E));
    ring.setCaption(QStringLiteral("Tempo restante 00:00:01"));
    // The paint count is taken after all four changes, and a later paint is awaited, so the face
    // count is checked only once those changes have been drawn.
    const int paints = ring.paintCount();
    ASSERT_TRUE(waitUntil([&] { return ring.paintCount() > paints; }));
    EXPECT_EQ(ring.faceBuildCount(), faces);

    ring.setTickTextColor(QColor(0xFF000000));
    ASSERT_TRUE(waitUntil([&] { return ring.faceBuildCount() == faces + 1; }));
    // A new size changes the face's geometry, so a second rebuild is expected.
    ring.resize(240, 240);
    EXPECT_TRUE(waitUntil([&] { return ring.faceBuildCount() == faces + 2; }));
}

} // namespace
