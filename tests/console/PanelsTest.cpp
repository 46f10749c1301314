// The floating panels' own look: the phase editor's confirm buttons and the maintenance area
// over the trend.
#include "console/panels/MaintenancePanel.h"
#include "console/panels/PhaseParametersPanel.h"
#include "console/widgets/TrendIndicator.h"
#include "style/DarkStyle.h"

#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// The 1b row's button sends nothing, so it promises nothing; the others send their row.
TEST(PhaseParametersPanelLook, OnlyButtonsThatSendLookClickable) {
    QWidget parent;
    auto* panel = new PhaseParametersPanel(&parent);
    const struct {
        const char* name;
        bool sends;
    } buttons[] = {{"btnDetailPH1OK", true}, {"btnDetailPH1bOK", false}, {"btnDetailPH2OK", true}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        auto* button = panel->findChild<QPushButton*>(QLatin1String(b.name));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->cursor().shape(), b.sends ? Qt::PointingHandCursor : Qt::ArrowCursor);
        EXPECT_EQ(button->testAttribute(Qt::WA_SetCursor), b.sends);
        EXPECT_EQ(button->toolTip(), b.sends ? QStringLiteral("Invia al dispositivo") : QString());
        EXPECT_EQ(button->accessibleName().isEmpty(), !b.sends);
        EXPECT_FALSE(button->icon().isNull()) << "the picture stays";
        EXPECT_EQ(button->size(), QSize(75, 75)) << "and so does its place";
    }
}

// The maintenance area covers the trend's right edge: painted in the panels' colour, the bars
// below do not show through, and the command list stands out from it.
TEST(MaintenancePanelLook, OpaqueOverTheTrendWithItsMemosApart) {
    TrendIndicator trend;
    trend.setStyleSheet(DarkStyleSheet());
    trend.resize(600, 400);
    for (int i = 0; i < 200; ++i)
        trend.append(100);
    auto* panel = new MaintenancePanel(&trend);
    panel->setGeometry(300, 0, 300, 400);
    panel->showTools(true);
    trend.show();

    const QImage shown = trend.grab().toImage();
    auto* tools = panel->findChild<QWidget*>(QStringLiteral("pnlAdvancedTools"));
    auto* commands = panel->findChild<QPlainTextEdit*>(QStringLiteral("mmoCmdList"));
    ASSERT_NE(tools, nullptr);
    ASSERT_NE(commands, nullptr);
    const QColor panelColour(0x35, 0x38, 0x4B);
    // Below the buttons the tools column is bare panel, where the trend draws its bars.
    const QPoint bare = tools->mapTo(&trend, QPoint(tools->width() / 2, tools->height() - 60));
    EXPECT_EQ(shown.pixelColor(bare), panelColour);
    EXPECT_NE(shown.pixelColor(bare), trend.backgroundColor());
    const QPoint list = commands->mapTo(&trend, QPoint(commands->width() / 2, 60));
    EXPECT_NE(shown.pixelColor(list), panelColour) << "the command list is told from the panel";
    EXPECT_EQ(shown.pixelColor(list), QColor(0x26, 0x28, 0x35)) << "coloured as the log memos";
}

} // namespace
