// The temperature trend: its series, value text and the strip that hides the leftmost bars.
#include "console/widgets/TrendIndicator.h"

#include "WidgetTestSupport.h"
#include "style/DarkStyle.h"

#include <QApplication>
#include <QFrame>
#include <gtest/gtest.h>

namespace {

// A new trend holds 241 entries: 200 first, then 240 zeros.
TEST(TrendIndicator, StartsWith200ThenZerosAndTheLayoutsLook) {
    TrendIndicator trend;
    const QList<double> values = trend.values();
    ASSERT_EQ(values.size(), 241);
    EXPECT_EQ(values.first(), 200.0);
    EXPECT_EQ(values.count(0.0), 240);
    EXPECT_EQ(trend.valueText(), QStringLiteral("0"));
    EXPECT_EQ(trend.descriptionText(), QStringLiteral("Temperatura"));
    EXPECT_EQ(trend.descriptionColor(), QColor(0xFF2F4F4F));
    EXPECT_EQ(trend.backgroundColor(), QColor(0xFF262835));
    EXPECT_EQ(trend.barOutlineColor(), QColor(0xFF46495E));
    EXPECT_EQ(trend.barOutlineWidth(), 2);
    EXPECT_EQ(trend.valueFont().pixelSize(), 14);
}

TEST(TrendIndicator, SettingsReadBack) {
    TrendIndicator trend;
    trend.setBarColor(QColor(0xFF71AD9E));
    trend.setValueTextColor(QColor(0xFF3C685A));
    // The value text is the whole-number form, so 109.6 reads "110".
    trend.setValueText(109.6);
    EXPECT_EQ(trend.barColor(), QColor(0xFF71AD9E));
    EXPECT_EQ(trend.valueTextColor(), QColor(0xFF3C685A));
    EXPECT_EQ(trend.valueText(), QStringLiteral("110"));
    trend.setValues({1, 2, 3});
    EXPECT_EQ(trend.values(), (QList<double>{1, 2, 3}));
}

// Each pass appends one value and drops index 2, so the two leading entries stay and the length
// stays at 241. After 300 passes the remaining 239 slots hold the values 62 to 300.
TEST(TrendIndicator, AppendsBehindTheFixedEntriesAndDropsTheOldest) {
    TrendIndicator trend;
    for (int i = 1; i <= 300; ++i) {
        trend.append(i);
        trend.removeAt(2);
    }
    const QList<double> values = trend.values();
    ASSERT_EQ(values.size(), 241);
    EXPECT_EQ(values[0], 200.0);
    EXPECT_EQ(values[1], 0.0);
    EXPECT_EQ(values[2], 62.0);
    EXPECT_EQ(values.last(), 300.0);
}

// A removal at -1, or at index 2 of a two-entry series, is ignored. So is a removal from an empty
// series, as the third removeAt(0) shows.
TEST(TrendIndicator, IgnoresARemovalOutsideTheSeries) {
    TrendIndicator trend;
    trend.setValues({5, 6});
    trend.removeAt(-1);
    trend.removeAt(2);
    EXPECT_EQ(trend.values(), (QList<double>{5, 6}));
    trend.removeAt(0);
    trend.removeAt(0);
    trend.removeAt(0);
    EXPECT_TRUE(trend.values().isEmpty());
}

TEST(TrendIndicator, ObscurerCoversTheLeftEdgeOverTheBars) {
    TrendIndicator trend;
    // The strip is found as a child QFrame by its object name, not through any accessor.
    QFrame* strip = trend.findChild<QFrame*>(QStringLiteral("rctObscurer"));
    ASSERT_NE(strip, nullptr);
    trend.resize(600, 300);
    trend.show();
    ASSERT_TRUE(WidgetTest::waitUntil([&] { return trend.paintCount() > 0; }));
    EXPECT_EQ(strip->geometry(), QRect(0, 0, 50, 300));
    trend.resize(700, 320);
    // The strip follows the resize straight away, staying 50 px wide and taking the new full
    // height.
    EXPECT_EQ(strip->geometry(), QRect(0, 0, 50, 320));

    // Five bars of 140 px, four at full height: the middle of the third shows the bar colour.
    trend.setValues({7, 7, 7, 7, 0});
    trend.setBarColor(QColor(0xFF71AD9E));
    const QColor strip262835(0xFF262835);
    auto check = [&](const char* when) {
        const QImage image = trend.grab().toImage();
        // x = 25 lies inside the strip, both low down and near the top, so the strip covers
        // whatever bars lie beneath it.
        EXPECT_EQ(image.pixelColor(25, 200), strip262835) << when;
        EXPECT_EQ(image.pixelColor(25, 10), strip262835) << when;
        EXPECT_EQ(image.pixelColor(350, 200), QColor(0xFF71AD9E)) << when;
    };
    check("plain");
    const QString before = qApp->styleSheet();
    // The same pixels are checked again under the application's dark sheet, which must not change
    // the strip or the bars.
    qApp->setStyleSheet(DarkStyleSheet());
    check("under the dark style");
    qApp->setStyleSheet(before);
}

} // namespace
