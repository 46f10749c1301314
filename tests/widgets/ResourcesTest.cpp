// Pictures and the style sheet come from the resources compiled into any program that links the
// widgets, with no registration call of its own.
#include "WidgetTestSupport.h"
#include "console/widgets/ButtonImages.h"
#include "style/DarkStyle.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Both paths resolve through Qt's resource system, and this program's main() never registers
// resources, so finding them shows they are reachable from linking alone.
TEST(Resources, AreRegisteredInAProgramThatOnlyLinksTheWidgets) {
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/images/buttons/run.svg")));
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/style/calidra-dark.qss")));
}

TEST(Resources, EveryButtonImageLoadsAt128) {
    // The enumerator's integer value picks the picture's slot in the strip, so these ten are
    // expected to run from 0 to 9. Ten is then checked as out of range.
    const ButtonImage all[] = {ButtonImage::Phase1,    ButtonImage::Phase2, ButtonImage::Settings,
                               ButtonImage::Run,       ButtonImage::Stop,   ButtonImage::Pause,
                               ButtonImage::Hamburger, ButtonImage::Cancel, ButtonImage::Confirm,
                               ButtonImage::LogViewer};
    // Ten 128 px slots side by side on an opaque backdrop, saved only when renders are kept.
    QImage strip(128 * 10, 128, QImage::Format_ARGB32_Premultiplied);
    strip.fill(QColor(0xFF35384B));
    for (ButtonImage image : all) {
        const int index = static_cast<int>(image);
        const QIcon icon = ButtonIcon(image);
        ASSERT_FALSE(icon.isNull()) << index;
        const QPixmap pixmap = icon.pixmap(QSize(128, 128));
        ASSERT_FALSE(pixmap.isNull()) << index;
        EXPECT_EQ(pixmap.size(), QSize(128, 128)) << index;
        // The centre of the disc is opaque: the picture was drawn, not an empty canvas.
        EXPECT_EQ(pixmap.toImage().pixelColor(64, 20).alpha(), 255) << index;
        // The temporary QPainter ends at the close of the statement, which finishes the drawing on
        // the strip before the next pass.
        QPainter(&strip).drawPixmap(128 * index, 0, pixmap);
    }
    WidgetTest::keepRender(strip, QStringLiteral("buttons"));
    // One past the last enumerator gives a null icon rather than failing.
    EXPECT_TRUE(ButtonIcon(static_cast<ButtonImage>(10)).isNull());
}

TEST(Resources, EveryDialogImageLoadsAt128) {
    QImage strip(128 * 4, 128, QImage::Format_ARGB32_Premultiplied);
    strip.fill(QColor(0xFF35384B));
    // Dialog pictures are indexed 0 to 3; both -1 and 4 return null pixmaps.
    for (int index = 0; index < 4; ++index) {
        const QPixmap pixmap = DialogImage(index);
        ASSERT_FALSE(pixmap.isNull()) << index;
        EXPECT_EQ(pixmap.size(), QSize(128, 128)) << index;
        EXPECT_EQ(pixmap.toImage().pixelColor(64, 64).alpha(), 255) << index;
        QPainter(&strip).drawPixmap(128 * index, 0, pixmap);
    }
    WidgetTest::keepRender(strip, QStringLiteral("dialogs"));
    EXPECT_TRUE(DialogImage(-1).isNull());
    EXPECT_TRUE(DialogImage(4).isNull());
}

// On a scaled screen the pictures are drawn from their vectors at the screen's pixel ratio, not
// drawn at the usual size and blown up; a ratio no screen has draws them at the usual size.
TEST(Resources, PicturesAreDrawnAtTheScreensPixelRatio) {
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        const QPixmap dialog = DialogImage(1, ratio);
        // The pixmap keeps its ratio, so it still lays out at 128 logical pixels while holding
        // more device pixels. For example, 1.5 gives 192 by 192.
        EXPECT_EQ(dialog.devicePixelRatio(), ratio);
        EXPECT_EQ(dialog.size(), QSize(128, 128) * ratio);
        EXPECT_EQ(dialog.toImage().pixelColor(dialog.rect().center()).alpha(), 255);
        // The ratio overload of QIcon::pixmap is used here: at 2.0, 56 logical pixels become 112
        // device pixels.
        const QPixmap button = ButtonIcon(ButtonImage::Run).pixmap(QSize(56, 56), ratio);
        EXPECT_EQ(button.devicePixelRatio(), ratio);
        EXPECT_EQ(button.size(), QSize(56, 56) * ratio);
    }
    // Zero, negative, huge, infinite and NaN ratios all fall back to a ratio of 1 at 128 by 128.
    for (const qreal odd : {0.0, -2.0, 1000.0, qInf(), qQNaN()}) {
        const QPixmap dialog = DialogImage(1, odd);
        EXPECT_EQ(dialog.size(), QSize(128, 128)) << odd;
        EXPECT_EQ(dialog.devicePixelRatio(), 1.0) << odd;
    }
}

TEST(DarkStyle, SheetLoadsAndNamesTheLayoutsColours) {
    const QString sheet = DarkStyleSheet();
    ASSERT_FALSE(sheet.isEmpty());
    // The sheet must name the layout's colours, each control selector it styles, and an image
    // path. The second loop then checks that the image paths it refers to exist among the
    // resources.
    for (const char* part : {"#35384B", "#262835", "rgba(8, 146, 253, 127)", "QPushButton",
                             "QPlainTextEdit", "QLineEdit", "QAbstractSpinBox", "QCheckBox",
                             "QSlider", "QScrollBar", ":/images/style/check.svg"})
        EXPECT_TRUE(sheet.contains(QLatin1String(part))) << part;
    for (const char* image : {":/images/style/check.svg", ":/images/style/arrow-up.svg",
                              ":/images/style/arrow-down.svg"})
        EXPECT_TRUE(QFile::exists(QLatin1String(image))) << image;
}

TEST(DarkStyle, AppliesTheSheetAndTheFontFamily) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Stops before the dereference below if the running application is not a QApplication.
    ASSERT_NE(app, nullptr);
    const QString sheetBefore = app->styleSheet();
    const QFont fontBefore = QApplication::font();

    ApplyDarkStyle(*app);
    EXPECT_EQ(app->styleSheet(), DarkStyleSheet());
    // The font family is checked only where Liberation Sans is installed, so machines without it
    // still pass.
    if (QFontDatabase::families().contains(QStringLiteral("Liberation Sans"))) {
        EXPECT_EQ(QApplication::font().family(), QStringLiteral("Liberation Sans"));
    }

    QWidget panel;
    SetPanelLook(&panel);
    panel.resize(40, 40);
    const QImage image = panel.grab().toImage();
    // The panel look paints its inside and its left edge in two different colours, so one pixel
    // from each is sampled.
    EXPECT_EQ(image.pixelColor(20, 20), QColor(0xFF35384B));
    EXPECT_EQ(image.pixelColor(0, 20), QColor(0xFF262835));

    // Restores the sheet and font so that later tests start from the look they had.
    app->setStyleSheet(sheetBefore);
    QApplication::setFont(fontBefore);
}

} // namespace
