// The message dialog: kinds, buttons and results through ShowMsg's real modal loop.
#include "console/dialogs/TFMsg.h"

#include "console/dialogs/CaptionBand.h"
#include "tests/dialogs/ModalAnswer.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A snapshot taken inside the answer while the dialog is still open, because ShowMsg frees the
// dialog before it returns. The defaults are what a failed read leaves.
struct ShownMessage {
    QString caption;
    QRgb border = 0;
    QRgb captionText = 0;
    int imageIndex = -1;
    bool pictureShown = false;
    QString okText;
    bool cancelShown = false;
    QString cancelText;
    bool okHasFocus = false;
};

// Returns the defaults when the widget is not a TFMsg, after recording a non-fatal failure, so the
// caller's comparisons fail instead of dereferencing null.
ShownMessage ReadBack(QDialog* dialog) {
    auto* message = qobject_cast<TFMsg*>(dialog);
    EXPECT_NE(message, nullptr);
    if (!message)
        return {};
    ShownMessage shown;
    shown.caption = message->lblCaption->text();
    shown.border = message->rctCaption->borderColor().rgba();
    shown.captionText =
        message->lblCaption->palette().color(message->lblCaption->foregroundRole()).rgba();
    shown.imageIndex = message->imageIndex();
    // The picture counts as shown when its label holds a non-null pixmap.
    shown.pictureShown = !message->imgImage->pixmap().isNull();
    shown.okText = message->btnOK->text();
    shown.cancelShown = message->btnCancel->isVisible();
    shown.cancelText = message->btnCancel->text();
    shown.okHasFocus = message->focusWidget() == message->btnOK;
    return shown;
}

struct KindCase {
    int kind;
    const char* caption;
    QRgb border;
    QRgb captionText;
    int imageIndex;
    const char* okText;
    bool cancelShown;
};

// Gives gtest a short label for a failing row instead of a dump of the struct's bytes.
void PrintTo(const KindCase& row, std::ostream* out) {
    *out << "kind " << row.kind;
}

class MessageKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(MessageKinds, ShowCaptionPictureAndButtonsAndConfirmWithOK) {
    const KindCase& row = GetParam();
    ShownMessage shown;
    ModalAnswer answer([&](QDialog* dialog) {
        shown = ReadBack(dialog);
        // Clicking OK ends the real exec() with result 1, which ShowMsg returns.
        QTest::mouseClick(qobject_cast<TFMsg*>(dialog)->btnOK, Qt::LeftButton);
    });

    EXPECT_EQ(ShowMsg(QStringLiteral("Terminare la preparazione?"), row.kind), 1);

    ASSERT_TRUE(answer.answered());
    EXPECT_EQ(shown.caption, QLatin1String(row.caption));
    EXPECT_EQ(shown.border, row.border);
    EXPECT_EQ(shown.captionText, row.captionText);
    EXPECT_EQ(shown.imageIndex, row.imageIndex);
    EXPECT_EQ(shown.okText, QLatin1String(row.okText));
    EXPECT_EQ(shown.cancelShown, row.cancelShown);
    EXPECT_TRUE(shown.okHasFocus);
    // The picture names are indexed by the expected image index, so kinds 7 and -1 look up the
    // same file as kind 1.
    const char* pictures[] = {"confirm", "info", "question", "critical"};
    const QString picture =
        QStringLiteral(":/images/dialog/%1.svg").arg(QLatin1String(pictures[row.imageIndex]));
    // Checking the resource first tells a missing file apart from a picture that exists but was
    // not loaded.
    ASSERT_TRUE(QFile::exists(picture));
    EXPECT_TRUE(shown.pictureShown);
}

// Only kind 2 shows the cancel button and labels OK with Si. Every other row, in range or not, has
// a single OK.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageKinds,
    ::testing::Values(KindCase{0, "Impostazione", 0x00C08000, 0xFFFFFFFF, 0, "OK", false},
                      KindCase{1, "Informazione", 0xFFFFFFFF, 0xFF000000, 1, "OK", false},
                      KindCase{2, "Conferma", 0xFFFFFF00, 0xFF000000, 2, "Si", true},
                      KindCase{3, "ATTENZIONE!!!", 0xFFFF0000, 0xFFFFFFFF, 3, "OK", false},
                      // Out of range, read as unsigned: shown as an information.
                      KindCase{7, "Informazione", 0xFFFFFFFF, 0xFF000000, 1, "OK", false},
                      KindCase{-1, "Informazione", 0xFFFFFFFF, 0xFF000000, 1, "OK", false}));

// Answers by a key sent to the widget that has the focus, as the operator's keyboard would.
int ShowMsgAnsweredByKey(int kind, Qt::Key key) {
    // The key goes to the focused widget, or to the dialog itself when nothing has focus.
    ModalAnswer answer([key](QDialog* dialog) {
        QWidget* focused = dialog->focusWidget();
        QTest::keyClick(focused ? focused : dialog, key);
    });
    const int result = ShowMsg(QStringLiteral("Avviare l'aggiornamento?"), kind);
    // This is EXPECT rather than ASSERT because a fatal assertion can only return from a void
    // function.
    EXPECT_TRUE(answer.answered());
    return result;
}

TEST(ShowMsg, QuestionAnsweredNoDeclines) {
    bool noShown = false;
    ModalAnswer answer([&](QDialog* dialog) {
        auto* message = qobject_cast<TFMsg*>(dialog);
        // Read before the click: the cancel button of a question must be visible and labelled No.
        noShown = message->btnCancel->isVisible() && message->btnCancel->text() == u"No";
        QTest::mouseClick(message->btnCancel, Qt::LeftButton);
    });
    EXPECT_EQ(ShowMsg(QStringLiteral("Terminare?"), 2), 2);
    EXPECT_TRUE(noShown);
}

TEST(ShowMsg, EnterPressesTheFocusedSi) {
    // Return is the main keyboard's key and Enter the keypad's. Both must press the focused Si,
    // giving 1.
    EXPECT_EQ(ShowMsgAnsweredByKey(2, Qt::Key_Return), 1);
    EXPECT_EQ(ShowMsgAnsweredByKey(2, Qt::Key_Enter), 1);
}

TEST(ShowMsg, EscapeDeclinesWhateverTheButtons) {
    EXPECT_EQ(ShowMsgAnsweredByKey(2, Qt::Key_Escape), 2);
    // Kind 1 shows no cancel button, yet Escape still returns 2.
    EXPECT_EQ(ShowMsgAnsweredByKey(1, Qt::Key_Escape), 2);
}

TEST(ShowMsg, FreesTheDialogBeforeReturning) {
    QPointer<QDialog> seen;
    ModalAnswer answer([&](QDialog* dialog) {
        seen = dialog;
        QTest::mouseClick(qobject_cast<TFMsg*>(dialog)->btnOK, Qt::LeftButton);
    });
    // The dialog is given a parent so that a leftover TFMsg child would show up in findChildren.
    QWidget owner;
    ShowMsg(QStringLiteral("Testo"), 1, &owner);
    EXPECT_TRUE(answer.answered());
    // A QPointer clears itself when its object is deleted, so a null one means the dialog no
    // longer exists.
    EXPECT_TRUE(seen.isNull());
    EXPECT_TRUE(owner.findChildren<TFMsg*>().isEmpty());
}

// Builds lines numbered from 1 and joined by the separator, with none after the last, so count is
// also the number of lines in the text.
QString Lines(int count, const QString& separator = QStringLiteral("\n")) {
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("riga %1").arg(i);
    return lines.join(separator);
}

// Eighteen lines fit without scroll bars and the nineteenth turns both on, whichever of \n, \r\n
// or \r ends the lines.
TEST(TFMsg, ScrollBarsOnlyForMoreThanEighteenLines) {
    const struct {
        QString text;
        bool scrollBars;
    } rows[] = {
        {QString(), false},
        {Lines(18), false},
        {Lines(19), true},
        {Lines(18, QStringLiteral("\r\n")), false},
        {Lines(19, QStringLiteral("\r\n")), true},
        {Lines(19, QStringLiteral("\r")), true},
        // One long line wraps on screen but is still one line of text.
        {QString(2000, u'x'), false},
    };
    for (const auto& row : rows) {
        TFMsg dialog;
        dialog.SetMessage(row.text);
        const Qt::ScrollBarPolicy expected =
            row.scrollBars ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
        EXPECT_EQ(dialog.mmoMessage->verticalScrollBarPolicy(), expected) << row.text.size();
        EXPECT_EQ(dialog.mmoMessage->horizontalScrollBarPolicy(), expected) << row.text.size();
    }
}

TEST(TFMsg, LayoutOfTheFramelessWindow) {
    TFMsg dialog;
    dialog.SetKind(2);
    // show() lets the layouts place the widgets, so the geometries below are the final ones, each
    // in its parent's coordinates.
    dialog.show();
    EXPECT_EQ(dialog.objectName(), u"FMsg");
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(dialog.size(), QSize(500, 380));
    EXPECT_EQ(dialog.rctCaption->geometry(), QRect(0, 0, 500, 73));
    EXPECT_EQ(dialog.pnlCaption->geometry(), QRect(5, 5, 490, 63));
    EXPECT_EQ(dialog.lblCaption->geometry(), QRect(5, 0, 480, 63));
    EXPECT_EQ(dialog.lblCaption->font().pixelSize(), 16);
    // The side column starts at 340 and is 160 wide, reaching the dialog's full width of 500.
    EXPECT_EQ(dialog.lytSide->geometry(), QRect(340, 0, 160, 307));
    EXPECT_EQ(dialog.mmoMessage->geometry(), QRect(5, 5, 330, 297));
    EXPECT_TRUE(dialog.mmoMessage->isReadOnly());
    EXPECT_EQ(dialog.mmoMessage->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(dialog.lytImage->geometry(), QRect(0, 0, 160, 160));
    EXPECT_EQ(dialog.imgImage->geometry(), QRect(16, 16, 128, 128));
    EXPECT_EQ(dialog.lytButtons->geometry(), QRect(0, 216, 160, 91));
    EXPECT_EQ(dialog.btnCancel->geometry(), QRect(5, 15, 60, 61));
    EXPECT_EQ(dialog.btnOK->geometry(), QRect(95, 15, 60, 61));
    EXPECT_EQ(dialog.btnOK->font().pixelSize(), 16);
}

} // namespace
