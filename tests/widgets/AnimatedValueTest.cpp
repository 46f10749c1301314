// The ring's arc and the dial's needle glide only when the change can be seen, and then at a
// bounded frame rate; a step too small to see jumps, so a device reporting every 100 ms does not
// keep the window repainting.
#include "console/widgets/AnimatedValue.h"

#include "WidgetTestSupport.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

struct GlideCase {
    const char* name;
    double target;
    bool animate;
    bool glides;
};

class Glide : public ::testing::TestWithParam<GlideCase> {};

TEST_P(Glide, GlidesOnlyWhenVisibleAndWorthIt) {
    const GlideCase& c = GetParam();
    QObject owner;
    AnimatedValue value(300, &owner);
    value.setSmallestVisibleStep(0.5);
    int frames = 0;
    QObject::connect(&value, &AnimatedValue::displayedChanged, [&] { ++frames; });
    value.setTarget(c.target, c.animate);
    EXPECT_EQ(value.isMoving(), c.glides);
    if (!c.glides) {
        EXPECT_EQ(value.displayed(), c.target) << "shown at once";
        EXPECT_EQ(frames, 1);
        return;
    }
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(WidgetTest::waitUntil([&] { return !value.isMoving(); }));
    EXPECT_EQ(value.displayed(), c.target);
    // At most one frame per 1/30 s of the glide, and the last one on the target.
    EXPECT_LE(frames, int(clock.elapsed() * AnimatedValue::kFramesPerSecond / 1000) + 2);
    EXPECT_GE(frames, 3) << "it did glide";
}

INSTANTIATE_TEST_SUITE_P(AnimatedValue, Glide,
                         ::testing::Values(GlideCase{"VisibleStep", 40, true, true},
                                           GlideCase{"StepTooSmallToSee", 0.2, true, false},
                                           GlideCase{"NotSeen", 40, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnimatedValue, ANewTargetDuringAGlideHeadsThereFromWhereItIs) {
    QObject owner;
    AnimatedValue value(200, &owner);
    value.setTarget(100, true);
    ASSERT_TRUE(WidgetTest::waitUntil([&] { return value.displayed() > 10; }));
    const double midway = value.displayed();
    value.setTarget(0, true);
    EXPECT_EQ(value.displayed(), midway) << "no jump back to the start";
    ASSERT_TRUE(WidgetTest::waitUntil([&] { return !value.isMoving(); }));
    EXPECT_EQ(value.displayed(), 0);
}

} // namespace
