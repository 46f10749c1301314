// The window on the screens lab computers have, from 1280 x 800 to 1920 x 1080, and on a
// 3840 x 2160 screen scaled 2x: shown maximized as the console shows itself, and checked by what
// the operator can see: the main panels side by side, the buttons, every alarm tile with all of
// its words, and the trend's caption; at 2x, pictures drawn at the screen's pixel ratio.
#include "console/panels/StatusBar.h"
#include "console/widgets/AlarmTile.h"
#include "console/widgets/CircularGauge.h"
#include "console/widgets/CircularProgress.h"
#include "console/widgets/TrendIndicator.h"
#include "style/DarkStyle.h"
#include "tests/console/ConsoleFixture.h"
#include "tests/console/LabScreens.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <ostream>

using TestSupport::waitUntil;

void PrintTo(const LabScreen& screen, std::ostream* out) {
    *out << screen.name;
}

namespace {

// Where a widget is on the screen.
QRect Global(const QWidget* widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

class ScreenSizes : public ConsoleFixture, public ::testing::WithParamInterface<LabScreen> {
protected:
    void SetUp() override {
        for (QScreen* candidate : QGuiApplication::screens()) {
            if (candidate->name() == QLatin1String(GetParam().name))
                screen = candidate;
        }
        if (!screen)
            GTEST_SKIP() << "no screen " << GetParam().name << " here (offscreen platform only)";
        // The console's own look and fonts, as the program sets them before its window.
        m_font = QApplication::font();
        m_styleSheet = qApp->styleSheet();
        ApplyDarkStyle(*qApp);
        startWithKnownDevice({QStringLiteral("-1b")});
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(waitUntil([&] {
            return find<CircularProgress>("tmspPhase")->paintCount() > 0 &&
                   find<CircularGauge>("tmsgTemperature")->paintCount() > 0;
        }));
    }

    void TearDown() override {
        ConsoleFixture::TearDown();
        if (screen) {
            qApp->setStyleSheet(m_styleSheet);
            QApplication::setFont(m_font);
        }
    }

    bool designWidth() const { return screen->geometry().width() >= 1920; }

    QFont m_font;
    QString m_styleSheet;
};

TEST_P(ScreenSizes, TheWindowFillsItsScreen) {
    EXPECT_EQ(window->screen(), screen);
    EXPECT_TRUE(window->isMaximized());
    const QRect available = screen->availableGeometry();
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << "frame " << window->frameGeometry().width() << " x " << window->frameGeometry().height()
        << " on " << available.width() << " x " << available.height();
    EXPECT_GE(window->width(), available.width() - 10) << "and nearly all of it";
    EXPECT_GE(window->height(), available.height() - 40);
    // A window manager keeps a window at least as large as its layout's least size: that fits
    // the screen too, so nothing is pushed past the screen's right edge.
    const QSize least = window->minimumSizeHint();
    EXPECT_LE(least.width(), window->width());
    EXPECT_LE(least.height(), window->height());
}

TEST_P(ScreenSizes, MainPanelsSideBySideWithNoOverlap) {
    const QRect client = Global(window->centralWidget());
    EXPECT_TRUE(window->geometry().contains(client));
    const char* names[] = {"tmspPhase", "pnlMainLog",      "pnlPH_SP_Dur",
                           "pnlStatus", "tmsgTemperature", "tmstiTemperature"};
    QList<QRect> panels;
    for (const char* name : names) {
        const QRect panel = Global(find<QWidget>(name));
        EXPECT_FALSE(panel.isEmpty()) << name;
        EXPECT_TRUE(client.contains(panel)) << name;
        for (qsizetype other = 0; other < panels.size(); ++other)
            EXPECT_FALSE(panel.intersects(panels[other])) << name << " and " << names[other];
        panels << panel;
    }
    EXPECT_EQ(find<QWidget>("tmspPhase")->width(), 400);
    EXPECT_EQ(find<QWidget>("pnlPH_SP_Dur")->size(), QSize(400, 75));
    EXPECT_EQ(find<QWidget>("pnlStatus")->height(), 75);
}

TEST_P(ScreenSizes, EveryButtonInsideTheBarWithItsWholePicture) {
    const QRect client = window->geometry();
    const QRect buttons = Global(find<QWidget>("pnlButtons"));
    const struct {
        const char* name;
        int width; // as the layout draws it when there is room
    } table[] = {{"btnSettings", 75},      {"btnPhase1", 73},   {"btnPhase2", 73},
                 {"btnPhaseSettings", 73}, {"btnSwitchON", 72}, {"btnSwitchOFF", 73},
                 {"btnViewLog", 73}};
    int right = buttons.left();
    for (const auto& b : table) {
        auto* button = find<QPushButton>(b.name);
        const QRect place = Global(button);
        EXPECT_TRUE(button->isVisible()) << b.name;
        EXPECT_TRUE(client.contains(place)) << b.name;
        EXPECT_TRUE(buttons.contains(place)) << b.name;
        EXPECT_GE(place.left(), right) << b.name << " overlaps the one before";
        right = place.right() + 1;
        EXPECT_GE(button->width(), button->iconSize().width()) << b.name;
        EXPECT_EQ(button->height(), 75) << b.name;
        if (designWidth()) {
            EXPECT_EQ(button->width(), b.width) << b.name;
        }
    }
    if (designWidth()) {
        EXPECT_EQ(buttons.width(), 525);
    }
}

TEST_P(ScreenSizes, EveryAlarmTileAndEachOfItsWordsCanBeRead) {
    const QRect client = window->geometry();
    const QRect bar = Global(find<QWidget>("pnlStatus"));
    const QRect buttons = Global(find<QWidget>("pnlButtons"));
    int right = buttons.right() + 1;
    for (const char* name : {"rctERR_NO_CONNECTION", "rctERR_TEMP_NAN", "rctERR_REATTORE_HIGH_TEMP",
                             "rctERR_HEATER_NO"}) {
        SCOPED_TRACE(name);
        AlarmTile* tile = find<AlarmTile>(name);
        const QRect place = Global(tile);
        EXPECT_TRUE(tile->isVisible());
        EXPECT_TRUE(client.contains(place));
        EXPECT_TRUE(bar.contains(place));
        EXPECT_TRUE(screen->geometry().contains(place));
        EXPECT_GE(place.left(), right) << "overlaps what is left of it";
        right = place.right() + 1;
        EXPECT_EQ(tile->height(), 75);
        EXPECT_LE(tile->width(), 90);
        if (designWidth()) {
            EXPECT_EQ(tile->width(), 90);
        }

        // The text inside the border, each word whole on its line and every line in the tile.
        const QLabel* label = tile->label();
        const int border = tile->borderWidth();
        EXPECT_TRUE(
            tile->rect().adjusted(border, border, -border, -border).contains(label->geometry()));
        const QRect area = label->contentsRect();
        const QFontMetrics metrics(label->font());
        for (const QString& word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            EXPECT_LE(metrics.horizontalAdvance(word), area.width()) << qPrintable(word);
        const QRect wrapped =
            metrics.boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, label->text());
        EXPECT_LE(wrapped.width(), area.width());
        EXPECT_LE(wrapped.height(), area.height());
    }
    if (designWidth()) {
        EXPECT_EQ(find<QWidget>("pnlErrors")->width(), bar.width() - 675);
    }
}

TEST_P(ScreenSizes, TheTrendsCaptionIsWhole) {
    auto* trend = find<TrendIndicator>("tmstiTemperature");
    trend->setValueText(188);
    const QRect place = Global(trend);
    EXPECT_TRUE(window->geometry().contains(place));
    EXPECT_TRUE(screen->geometry().contains(place));
    // Value and description side by side from the right edge, 12 px in, 12 px apart.
    const int caption =
        QFontMetrics(trend->valueFont()).horizontalAdvance(trend->valueText()) +
        QFontMetrics(trend->descriptionFont()).horizontalAdvance(trend->descriptionText()) + 3 * 12;
    EXPECT_LE(caption, trend->width());
}

// On a scaled screen the painted widgets and their cached faces have the screen's pixel ratio:
// nothing is drawn small and blown up.
TEST_P(ScreenSizes, PicturesAtTheScreensPixelRatio) {
    const qreal ratio = GetParam().scale;
    EXPECT_EQ(window->devicePixelRatioF(), ratio);
    auto* ring = find<CircularProgress>("tmspPhase");
    auto* dial = find<CircularGauge>("tmsgTemperature");
    for (const auto& [widget, face] : {std::pair<QWidget*, QPixmap>(ring, ring->cachedFace()),
                                       std::pair<QWidget*, QPixmap>(dial, dial->cachedFace())}) {
        SCOPED_TRACE(qPrintable(widget->objectName()));
        EXPECT_EQ(widget->devicePixelRatioF(), ratio);
        EXPECT_EQ(face.devicePixelRatio(), ratio);
        EXPECT_EQ(face.size(), widget->size() * ratio);
    }
    for (const char* name : {"tmstiTemperature", "rctERR_HEATER_NO"})
        EXPECT_EQ(find<QWidget>(name)->grab().devicePixelRatio(), ratio) << name;
    auto* button = find<QPushButton>("btnSwitchON");
    const QPixmap picture = button->icon().pixmap(button->iconSize(), ratio);
    EXPECT_EQ(picture.devicePixelRatio(), ratio);
    EXPECT_EQ(picture.size(), button->iconSize() * ratio);
}

INSTANTIATE_TEST_SUITE_P(Lab, ScreenSizes, ::testing::ValuesIn(kLabScreens), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

} // namespace
