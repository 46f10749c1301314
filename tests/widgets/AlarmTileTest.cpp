// The alarm tile: names, the three switches, the border colour cycle that runs only when seen.
#include "console/widgets/AlarmTile.h"

#include "WidgetTestSupport.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QVariantAnimation>
#include <gtest/gtest.h>

namespace {

using WidgetTest::waitUntil;

// The tile is parented to the caller's widget, which owns it and deletes it with itself. The later
// tests look its pieces up through that parent.
AlarmTile* MakeTile(QWidget* parent) {
    return new AlarmTile(QStringLiteral("rctERR_HEATER_NO"), QStringLiteral("lblERR_HEATER_NO"),
                         QStringLiteral("geERR_HEATER_NO"), QStringLiteral("caniERR_HEATER_NO"),
                         QStringLiteral("Errore nel riscaldatore"), QColor(0xFFFF0000), parent);
}

TEST(AlarmTile, CarriesItsNamesAndStartsInTheRestLook) {
    QWidget bar;
    AlarmTile* tile = MakeTile(&bar);
    EXPECT_EQ(tile->objectName(), QStringLiteral("rctERR_HEATER_NO"));
    // findChild searches the whole tree under bar, so this proves the label carries the given name
    // and sits inside the tile's tree.
    auto* label = bar.findChild<QLabel*>(QStringLiteral("lblERR_HEATER_NO"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Errore nel riscaldatore"));
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);
    EXPECT_EQ(label->font().pixelSize(), 11);
    auto* glow = bar.findChild<QGraphicsDropShadowEffect*>(QStringLiteral("geERR_HEATER_NO"));
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->color(), QColor(0xFF000000));
    EXPECT_EQ(glow->offset(), QPointF(0, 0));
    auto* cycle = bar.findChild<QVariantAnimation*>(QStringLiteral("caniERR_HEATER_NO"));
    ASSERT_NE(cycle, nullptr);
    EXPECT_EQ(cycle->startValue().value<QColor>(), QColor(0xFFFFFFFF));
    EXPECT_EQ(cycle->endValue().value<QColor>(), QColor(0xFFFF0000));
    EXPECT_EQ(cycle->duration(), 1000);
    // A loop count of -1 makes the Qt animation repeat until it is stopped.
    EXPECT_EQ(cycle->loopCount(), -1);

    EXPECT_EQ(tile->size(), QSize(90, 75));
    EXPECT_TRUE(tile->glowEnabled());
    // A fresh tile starts disabled, which is why the next test expects the 0.6 paint opacity
    // before setEnabled(true).
    EXPECT_FALSE(tile->isEnabled());
    EXPECT_FALSE(tile->animationRunning());
    EXPECT_EQ(tile->borderColor(), QColor(0xFFB0E0E6));
    EXPECT_EQ(tile->fillColor(), QColor(0xFF262835));
    EXPECT_EQ(tile->borderWidth(), 3);
}

TEST(AlarmTile, SwitchesReadBack) {
    QWidget bar;
    AlarmTile* tile = MakeTile(&bar);
    tile->setGlowEnabled(false);
    EXPECT_FALSE(tile->glowEnabled());
    EXPECT_FALSE(tile->glow()->isEnabled());
    tile->setGlowEnabled(true);
    EXPECT_TRUE(tile->glowEnabled());

    EXPECT_DOUBLE_EQ(tile->paintOpacity(), 0.6);
    tile->setEnabled(true);
    EXPECT_DOUBLE_EQ(tile->paintOpacity(), 1.0);

    tile->setBorderColor(QColor(0xFF123456));
    EXPECT_EQ(tile->borderColor(), QColor(0xFF123456));
}

TEST(AlarmTile, CyclesItsBorderOnlyWhileSeen) {
    QWidget bar;
    AlarmTile* tile = MakeTile(&bar);
    tile->setAnimationRunning(true);
    EXPECT_TRUE(tile->animationRunning());
    // animationActive needs both the switch and visibility: the switch is on, but bar has not been
    // shown.
    EXPECT_FALSE(tile->animationActive()) << "the bar is not shown yet";

    bar.show();
    EXPECT_TRUE(tile->animationActive());
    // The cycle runs from white to red, so red stays at 255 while green falls. Together with the
    // colour leaving the rest border, that shows the cycle has moved.
    EXPECT_TRUE(waitUntil([&] {
        const QColor c = tile->borderColor();
        return c != QColor(0xFFB0E0E6) && c.red() == 255 && c.green() < 255;
    })) << "the border moves from white toward red";

    bar.hide();
    EXPECT_FALSE(tile->animationActive());
    // Hiding pauses the animation rather than stopping it, so showing again resumes from the same
    // point.
    EXPECT_EQ(tile->animation()->state(), QAbstractAnimation::Paused);
    EXPECT_TRUE(tile->animationRunning()) << "the switch stays on while hidden";
    bar.show();
    EXPECT_TRUE(tile->animationActive());

    tile->setAnimationRunning(false);
    EXPECT_FALSE(tile->animationActive());
    const QColor stoppedAt = tile->borderColor();
    // 30 ms of event loop gives a running cycle time to move, so an unchanged colour shows that it
    // stopped.
    WidgetTest::settle(std::chrono::milliseconds(30));
    EXPECT_EQ(tile->borderColor(), stoppedAt) << "a stopped cycle leaves the border as it was";
    tile->setAnimationRunning(true);
    // Hiding the tile itself, and not only its parent, also keeps the cycle inactive.
    tile->hide();
    EXPECT_FALSE(tile->animationActive());
}

TEST(AlarmTile, DisabledTileIsDrawnFainter) {
    QWidget bar;
    AlarmTile* tile = MakeTile(&bar);
    tile->setGlowEnabled(false); // a plain render, no shadow around the edge
    tile->setEnabled(true);
    const QImage full = tile->grab().toImage();
    tile->setEnabled(false);
    const QImage faint = tile->grab().toImage();
    WidgetTest::keepRender(faint, QStringLiteral("alarm-tile-disabled"));
    // (4,4) lies inside the 3-pixel border, so it shows the fill. (1,37) lies on the left border
    // at half of the 75-pixel height.
    EXPECT_EQ(full.pixelColor(4, 4), QColor(0xFF262835));
    EXPECT_EQ(full.pixelColor(1, 37), QColor(0xFFB0E0E6));
    // A disabled tile is drawn at 0.6 opacity, so neither the fill nor the border keeps its exact
    // colour.
    EXPECT_NE(faint.pixelColor(4, 4), QColor(0xFF262835)) << "the fill shows at 60 %";
    EXPECT_NE(faint.pixelColor(1, 37), QColor(0xFFB0E0E6)) << "the border shows at 60 %";
}

} // namespace
