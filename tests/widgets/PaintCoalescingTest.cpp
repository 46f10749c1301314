// A burst of changes costs a few paints, not one per change: the widgets call update(), which
// the event loop folds into one paint per frame.
#include "WidgetTestSupport.h"
#include "console/widgets/CircularGauge.h"
#include "console/widgets/CircularProgress.h"
#include "console/widgets/TrendIndicator.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using WidgetTest::waitUntil;

// One widget kind under test. name becomes the test's name suffix, and make builds an unparented
// widget that the test then owns. paintCount reads that widget's counter through a plain QWidget
// pointer, and change applies step i of the thousand.
struct Burst {
    const char* name;
    std::function<QWidget*()> make;
    std::function<int(QWidget*)> paintCount;
    std::function<void(QWidget*, int)> change; // one change of the burst
};

// Adapts a widget type's paintCount() to the QWidget* signature that Burst stores; the static_cast
// is right only when make built that same type.
template <typename Widget>
std::function<int(QWidget*)> PaintsOf() {
    return [](QWidget* w) { return static_cast<Widget*>(w)->paintCount(); };
}

class PaintCoalescing : public ::testing::TestWithParam<Burst> {};

TEST_P(PaintCoalescing, ThousandChangesCostAtMostThreePaints) {
    const Burst& burst = GetParam();
    std::unique_ptr<QWidget> widget(burst.make());
    widget->resize(400, 400);
    widget->show();
    // Waits for the first paint, then settles for 20 ms so that no late paint from showing is
    // counted as part of the burst.
    ASSERT_TRUE(waitUntil([&] { return burst.paintCount(widget.get()) > 0; }));
    WidgetTest::settle(std::chrono::milliseconds(20));
    const int before = burst.paintCount(widget.get());

    // All thousand changes run without returning to the event loop, so their update() calls can
    // only be folded together, not painted one by one.
    for (int i = 0; i < 1000; ++i)
        burst.change(widget.get(), i);
    ASSERT_TRUE(waitUntil([&] { return burst.paintCount(widget.get()) > before; }));
    // After the first paint of the burst, a 50 ms settle lets any trailing paints arrive before
    // they are counted.
    WidgetTest::settle(std::chrono::milliseconds(50));
    EXPECT_LE(burst.paintCount(widget.get()) - before, 3);
}

const Burst kBursts[] = {
    {"ring",
     [] {
         auto* ring = new CircularProgress;
         ring->setAnimationDuration(0); // the glide's own frames are not the burst's
         return ring;
     },
     PaintsOf<CircularProgress>(),
     [](QWidget* w, int i) {
         auto* ring = static_cast<CircularProgress*>(w);
         // i % 130 runs the value past 100, so the unclamped range is part of the burst too.
         ring->setValue(i % 130);
         ring->setCaption(QStringLiteral("Tempo restante %1").arg(i));
     }},
    {"dial",
     [] {
         auto* dial = new CircularGauge;
         dial->setAnimationDuration(0);
         return dial;
     },
     PaintsOf<CircularGauge>(),
     [](QWidget* w, int i) {
         auto* dial = static_cast<CircularGauge*>(w);
         dial->setValue(i * 0.2);
         dial->setSetPoint(200 - i * 0.2);
     }},
    {"trend", [] { return new TrendIndicator; }, PaintsOf<TrendIndicator>(),
     [](QWidget* w, int i) {
         auto* trend = static_cast<TrendIndicator*>(w);
         trend->setValueText(i);
         // Appending and then removing at index 2 keeps the series length fixed, the same way
         // TrendIndicatorTest drives it.
         trend->append(i % 200);
         trend->removeAt(2);
     }},
    {"trend series", [] { return new TrendIndicator; }, PaintsOf<TrendIndicator>(),
     [](QWidget* w, int i) {
         // Replaces the whole series at each step: 241 copies of one value followed by a trailing
         // zero.
         static_cast<TrendIndicator*>(w)->setValues(QList<double>(241, double(i % 200)) << 0);
     }},
};

// The name generator turns spaces into underscores, since Google Test accepts only letters, digits
// and underscores in parameter names, as in "trend_series".
INSTANTIATE_TEST_SUITE_P(Widgets, PaintCoalescing, ::testing::ValuesIn(kBursts),
                         [](const ::testing::TestParamInfo<Burst>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

} // namespace
