// The temperature dial: settings read back, the readout, the needle's glide.
#include "console/widgets/CircularGauge.h"

#include "WidgetTestSupport.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

using WidgetTest::waitUntil;

// A default dial must match the layout's look: every property is checked against its default, with
// a comma as the decimal separator in the readout.
TEST(CircularGauge, StartsWithTheLayoutsLook) {
    CircularGauge dial;
    EXPECT_EQ(dial.minimum(), 0.0);
    EXPECT_EQ(dial.maximum(), 200.0);
    EXPECT_EQ(dial.divisions(), 20);
    EXPECT_EQ(dial.subdivisions(), 5);
    EXPECT_EQ(dial.divisionWidth(), 1);
    // Two scale sections: a grey band from 0 to 180 and a red band from 180 to the maximum of 200.
    const QList<GaugeSection> sections{{0, 180, QColor(0xFF46495E)},
                                       {180, 200, QColor(0xFFC03535)}};
    EXPECT_EQ(dial.sections(), sections);
    EXPECT_EQ(dial.needleColor(), QColor(0xFFBDBDBD));
    EXPECT_EQ(dial.needleShineColor(), QColor(0xFFBDBDBD));
    EXPECT_EQ(dial.needleOuterCentreColor(), QColor(0xFF262835));
    EXPECT_EQ(dial.needleInnerColor(), QColor(0xFF46495E));
    EXPECT_EQ(dial.backgroundColor(), QColor(0xFF262835));
    EXPECT_EQ(dial.outerCircleColor(), QColor(0xFF262835));
    EXPECT_EQ(dial.innerCircleColor(), QColor(0xFF262835));
    EXPECT_EQ(dial.rimColor(), QColor(0xFF708090));
    EXPECT_EQ(dial.rimWidth(), 2);
    EXPECT_EQ(dial.borderWidth(), 10);
    EXPECT_EQ(dial.readoutBackgroundColor(), QColor(0xFF343648));
    EXPECT_EQ(dial.readoutTextColor(), QColor(Qt::white));
    EXPECT_EQ(dial.captionFont().pixelSize(), 16);
    EXPECT_EQ(dial.scaleLabelFont().pixelSize(), 10);
    EXPECT_EQ(dial.readoutText(), QStringLiteral("000,00"));
    EXPECT_EQ(dial.arcWidth(), 0);
    EXPECT_EQ(dial.animationDuration(), 200);
}

TEST(CircularGauge, SettingsReadBack) {
    CircularGauge dial;
    const QColor accent(0xFF71AD9E);
    dial.setArcWidth(0);
    dial.setBorderColor(accent);
    dial.setDivisionColor(QColor(0xFF010101));
    dial.setSubdivisionColor(QColor(0xFF020202));
    dial.setScaleLabelColor(QColor(0xFF030303));
    dial.setReadoutTextColor(QColor(0xFF040404));
    dial.setCaptionColor(QColor(0xFF050505));
    dial.setNeedleInnerColor(QColor(0xFFBDBDBD));
    dial.setSetPointColor(accent);
    dial.setSetPointShineColor(QColor(0xFF060606));
    dial.setSetPointSecondShineColor(QColor(0xFF070707));
    dial.setSetPoint(110);
    dial.setCaption(QStringLiteral("Set point\r\n110 °C"));
    EXPECT_EQ(dial.arcWidth(), 0);
    EXPECT_EQ(dial.borderColor(), accent);
    EXPECT_EQ(dial.divisionColor(), QColor(0xFF010101));
    EXPECT_EQ(dial.subdivisionColor(), QColor(0xFF020202));
    EXPECT_EQ(dial.scaleLabelColor(), QColor(0xFF030303));
    EXPECT_EQ(dial.readoutTextColor(), QColor(0xFF040404));
    EXPECT_EQ(dial.captionColor(), QColor(0xFF050505));
    EXPECT_EQ(dial.needleInnerColor(), QColor(0xFFBDBDBD));
    EXPECT_EQ(dial.setPointColor(), accent);
    EXPECT_EQ(dial.setPointShineColor(), QColor(0xFF060606));
    EXPECT_EQ(dial.setPointSecondShineColor(), QColor(0xFF070707));
    EXPECT_EQ(dial.setPoint(), 110);
    EXPECT_EQ(dial.caption(), QStringLiteral("Set point\r\n110 °C"));
    // A negative width is clamped to 0, which leaves the arc out.
    dial.setArcWidth(-3);
    EXPECT_EQ(dial.arcWidth(), 0) << "a negative width leaves the arc out";
}

TEST(CircularGauge, ReadoutShowsTheValueTheNeedleStaysOnTheScale) {
    struct Row {
        double value;
        double needle;
        const char* readout;
    };
    // The readout rounds to two decimals and pads to three places before the comma, with a minus
    // sign taking one place: 25.456 gives "025,46" and -5 gives "-05,00". The needle is clamped to
    // the 0–200 scale while the readout keeps the raw value, so 250 gives needle 200 and "250,00".
    // NaN gives needle 0 and dashes.
    const Row rows[] = {{25.456, 25.456, "025,46"},
                        {109.6, 109.6, "109,60"},
                        {-5, 0, "-05,00"},
                        {250, 200, "250,00"},
                        {std::numeric_limits<double>::quiet_NaN(), 0, "---,--"}};
    // A dial that was never shown does not glide, so each setValue puts the needle on its target
    // at once.
    CircularGauge dial; // hidden: no glide
    for (const Row& row : rows) {
        dial.setValue(row.value);
        EXPECT_EQ(dial.displayedValue(), row.needle) << row.value;
        EXPECT_EQ(dial.readoutText(), QLatin1String(row.readout)) << row.value;
    }
}

TEST(CircularGauge, NeedleGlidesOnlyWhileVisible) {
    CircularGauge dial;
    // A 40 ms glide keeps the wait short while still leaving a moment in which the needle is under
    // target.
    dial.setAnimationDuration(40);
    dial.resize(200, 200);
    ASSERT_TRUE(WidgetTest::showAndPaint(dial));
    dial.setValue(150);
    EXPECT_EQ(dial.readoutText(), QStringLiteral("150,00")) << "the readout does not glide";
    // Right after setValue the readout already shows 150 while the needle is still gliding below
    // it.
    EXPECT_LT(dial.displayedValue(), 150);
    EXPECT_TRUE(waitUntil([&] { return dial.displayedValue() == 150; }));
    dial.setValue(30);
    // The 30 set while visible starts a glide. Hiding ends it with the needle on its target.
    dial.hide();
    EXPECT_EQ(dial.displayedValue(), 30);
}

TEST(CircularGauge, RedrawsItsFaceOnlyForFaceSettings) {
    CircularGauge dial;
    // A zero duration removes the glide, so value changes cost one repaint each and no animation
    // frames.
    dial.setAnimationDuration(0);
    dial.resize(200, 200);
    ASSERT_TRUE(WidgetTest::showAndPaint(dial));
    // faceBuildCount counts rebuilds of the dial's face. Taking it after the first paint gives the
    // baseline.
    const int faces = dial.faceBuildCount();

    // Value, set point, needle inner colour and caption are drawn over the face, so changing them
    // must not rebuild it.
    dial.setValue(80);
    dial.setSetPoint(90);
    dial.setNeedleInnerColor(QColor(0xFFBDBDBD));
    dial.setCaption(QStringLiteral("Set point\r\n90 °C"));
    dial.setBorderColor(dial.borderColor()); // unchanged: no new face
    const int paints = dial.paintCount();
    // Waiting for a new paint shows that those changes were drawn, and the face count stays
    // unchanged even so.
    ASSERT_TRUE(waitUntil([&] { return dial.paintCount() > paints; }));
    EXPECT_EQ(dial.faceBuildCount(), faces);

    // A border colour that really changes is a face setting, so it triggers exactly one rebuild.
    dial.setBorderColor(QColor(0xFF3C685A));
    EXPECT_TRUE(waitUntil([&] { return dial.faceBuildCount() == faces + 1; }));
}

} // namespace
