// Each widget renders, with ordinary and with extreme settings, without failing; set
// CALIDRA_RENDER_DIR to keep the renders for a look.
#include "WidgetTestSupport.h"
#include "console/widgets/AlarmTile.h"
#include "console/widgets/ButtonImages.h"
#include "console/widgets/CircularGauge.h"
#include "console/widgets/CircularProgress.h"
#include "console/widgets/TrendIndicator.h"
#include "style/DarkStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <limits>

namespace {

// NaN and the infinities are fed to every widget in the extreme-settings test.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// grab() paints the widget off screen at its new size, so these tests render without showing the
// widget or waiting on the event loop.
QImage Render(QWidget& widget, QSize size) {
    widget.resize(size);
    return widget.grab().toImage();
}

// The border, fill and indicator are all set to one colour, so the filled half reads as that
// colour and the unfilled half as the default unfinished colour.
TEST(Render, RingAtTheLayoutsSettings) {
    CircularProgress ring;
    ring.setBorderColor(QColor(0xFF71AD9E));
    ring.setFillColor(QColor(0xFF71AD9E));
    ring.setIndicatorColor(QColor(0xFF71AD9E));
    ring.setCentreText(QStringLiteral("Fase 1"));
    ring.setCaption(QStringLiteral("Tempo restante 01:10:00"));
    ring.setValue(50);
    const QImage image = Render(ring, QSize(400, 401));
    WidgetTest::keepRender(image, QStringLiteral("ring"));
    // Half done: the arc band is filled on the right (3 o'clock) and not on the left.
    const int centreY = 200 + 17;
    EXPECT_EQ(image.pixelColor(200 + 157, centreY), QColor(0xFF71AD9E));
    EXPECT_EQ(image.pixelColor(200 - 157, centreY), QColor(0xFF46495E));
}

TEST(Render, DialAtTheLayoutsSettings) {
    CircularGauge dial;
    dial.setBorderColor(QColor(0xFF3C685A));
    dial.setSetPointColor(QColor(0xFF3C685A));
    dial.setSetPointShineColor(QColor(0xFF3C685A));
    dial.setSetPointSecondShineColor(QColor(0xFF3C685A));
    dial.setNeedleInnerColor(QColor(0xFFBDBDBD));
    dial.setValue(109.6);
    dial.setSetPoint(110);
    dial.setCaption(QStringLiteral("Set point\r\n110 °C"));
    const QImage image = Render(dial, QSize(400, 401));
    WidgetTest::keepRender(image, QStringLiteral("dial"));
    // The corner lies outside the dial and must show the default background colour.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0xFF262835));
    EXPECT_EQ(image.pixelColor(200, 200 - 198), QColor(0xFF3C685A)) << "the border on top";
}

TEST(Render, TrendAtTheLayoutsSettings) {
    TrendIndicator trend;
    trend.setBarColor(QColor(0xFF71AD9E));
    trend.setValueTextColor(QColor(0xFF71AD9E));
    // Feeds 239 rising values, from t = 20 at i = 0 up to 115.2 at i = 238. Removing at index 2
    // after each append keeps the length fixed and pushes older values leftwards.
    for (int i = 0; i < 239; ++i) {
        const double t = 20 + i * 0.4;
        trend.setValueText(t);
        trend.append(t);
        trend.removeAt(2);
    }
    const QImage image = Render(trend, QSize(1520, 401));
    WidgetTest::keepRender(image, QStringLiteral("trend"));
    // The values rise from left to right: a bar's top lies higher the later it is.
    const QColor background = image.pixelColor(0, 0);
    // Scans column x downwards from y = 31 and returns the first row that differs from the
    // background. A column that is all background gives the image height, which the last check
    // rejects.
    const auto barTop = [&](int x) {
        for (int y = 31; y < image.height(); ++y)
            if (image.pixelColor(x, y) != background)
                return y;
        return image.height();
    };
    const int quarter = barTop(image.width() / 4);
    const int half = barTop(image.width() / 2);
    // Four pixels in from the right edge samples the newest bar.
    const int last = barTop(image.width() - 4);
    EXPECT_LT(last, half);
    EXPECT_LT(half, quarter);
    EXPECT_LT(quarter, image.height()) << "every bar is drawn, the lowest too";
}

// Only asserts that rendering returns without failing. Every value is tried at every size,
// including an empty size, one pixel, and very thin strips both ways, with an arc width far larger
// than any of those sizes.
TEST(Render, ExtremeSettingsDoNotFail) {
    const double values[] = {kNaN, kInf, -kInf, 1e30, -1e30, 0, 100};
    const QSize sizes[] = {QSize(0, 0), QSize(1, 1), QSize(3, 900), QSize(900, 3)};
    CircularProgress ring;
    CircularGauge dial;
    TrendIndicator trend;
    dial.setArcWidth(1000);
    ring.setCaption(QString(500, QLatin1Char('x')));
    dial.setCaption(QStringLiteral("a\r\nb\r\nc\r\nd\r\ne"));
    for (double v : values) {
        ring.setValue(v);
        dial.setValue(v);
        dial.setSetPoint(v);
        trend.setValueText(v);
        // The series mixes v, its negation and 200, so each extreme value reaches both ends of the
        // bar scale.
        trend.setValues({v, 0, v, -v, 200});
        for (QSize size : sizes) {
            Render(ring, size);
            Render(dial, size);
            Render(trend, size);
        }
    }
    // An empty series, an all-NaN series, and a series of 100001 entries drawn into 300 columns.
    trend.setValues({});
    Render(trend, QSize(100, 100));
    trend.setValues({kNaN, kNaN});
    Render(trend, QSize(100, 100));
    trend.setValues(QList<double>(100000, 1.0) << 2.0);
    Render(trend, QSize(300, 100));
    // After the loop every widget holds the value 100, so these renders show that state with the
    // oversized arc and the long captions.
    WidgetTest::keepRender(Render(dial, QSize(300, 300)), QStringLiteral("dial-extreme"));
    WidgetTest::keepRender(Render(ring, QSize(300, 300)), QStringLiteral("ring-extreme"));
}

// The dark style on the controls it covers, for a look when renders are kept.
TEST(Render, DarkStyleOnTheControls) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The application's sheet is saved here and put back at the end, so later tests do not render
    // under the dark style.
    const QString sheetBefore = app->styleSheet();
    app->setStyleSheet(DarkStyleSheet());
    {
        QWidget window;
        // WA_StyledBackground makes a plain QWidget paint its style sheet background, and the
        // object-name selector gives that background to the window only.
        window.setAttribute(Qt::WA_StyledBackground);
        window.setStyleSheet(QStringLiteral("QWidget#sample { background-color: #35384B; }"));
        window.setObjectName(QStringLiteral("sample"));
        auto* grid = new QGridLayout(&window);
        auto* picture = new QPushButton(&window);
        picture->setFlat(true);
        picture->setIcon(ButtonIcon(ButtonImage::Run));
        picture->setIconSize(QSize(64, 64));
        picture->setFixedSize(75, 75);
        grid->addWidget(picture, 0, 0);
        grid->addWidget(new QPushButton(QStringLiteral("Execute"), &window), 0, 1);
        auto* disabled = new QPushButton(QStringLiteral("OTA"), &window);
        disabled->setEnabled(false);
        grid->addWidget(disabled, 0, 2);
        auto* memo = new QPlainTextEdit(&window);
        memo->setPlainText(QStringLiteral("riga 1\nriga 2\nriga 3\nriga 4\nriga 5\nriga 6"));
        // Selecting all the text brings the sheet's selection colours into the render.
        memo->selectAll();
        memo->setFixedHeight(70);
        grid->addWidget(memo, 1, 0, 1, 3);
        grid->addWidget(new QLineEdit(QStringLiteral("Preparazione"), &window), 2, 0);
        auto* spin = new QSpinBox(&window);
        spin->setRange(0, 200);
        spin->setValue(25);
        grid->addWidget(spin, 2, 1);
        grid->addWidget(new QTimeEdit(QTime(2, 20), &window), 2, 2);
        auto* check = new QCheckBox(QStringLiteral("Fase 1b"), &window);
        check->setChecked(true);
        grid->addWidget(check, 3, 0);
        grid->addWidget(new QCheckBox(QStringLiteral("Spento"), &window), 3, 1);
        auto* slider = new QSlider(Qt::Horizontal, &window);
        slider->setValue(40);
        grid->addWidget(slider, 3, 2);
        auto* panel = new QLabel(QStringLiteral("pannello"), &window);
        SetPanelLook(panel);
        grid->addWidget(panel, 4, 0);
        auto* tile = new AlarmTile(
            QStringLiteral("t"), QStringLiteral("l"), QStringLiteral("g"), QStringLiteral("a"),
            QStringLiteral("Temperatura reattore troppo alta"), QColor(0xFFFF0000), &window);
        grid->addWidget(tile, 4, 1);
        auto* lit = new AlarmTile(QStringLiteral("t2"), QStringLiteral("l2"), QStringLiteral("g2"),
                                  QStringLiteral("a2"), QStringLiteral("Errore nel riscaldatore"),
                                  QColor(0xFFFF0000), &window);
        // The second tile is enabled with its glow off and a custom border, to sit beside the
        // default tile for comparison.
        lit->setEnabled(true);
        lit->setGlowEnabled(false);
        lit->setBorderColor(QColor(0xFFFF8080));
        grid->addWidget(lit, 4, 2);
        window.resize(420, 330);
        window.show();
        ASSERT_TRUE(WidgetTest::waitUntil([&] { return window.isVisible(); }));
        const QImage image = window.grab().toImage();
        WidgetTest::keepRender(image, QStringLiteral("dark-style"));
        // Only the grab is asserted; the picture itself is meant for a person to look at through
        // keepRender.
        EXPECT_FALSE(image.isNull());
    }
    app->setStyleSheet(sheetBefore);
}

} // namespace
