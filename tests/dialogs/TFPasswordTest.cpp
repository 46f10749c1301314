// The one-line prompt: AskPassword and AskName through the real modal loop.
#include "console/dialogs/TFPassword.h"

#include "tests/dialogs/ModalAnswer.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using AskFunction = int (*)(QString&, QWidget*);

// One table covers both prompts: ask points at AskPassword or AskName, and the expected result and
// final text follow from the key pressed.
struct PromptCase {
    const char* name;
    AskFunction ask;
    const char* caption;
    const char* title;
    QLineEdit::EchoMode echo;
    const char* typed;
    Qt::Key key;
    int result;
    const char* textAfter; // the caller's variable starts as "prima"
};

// Names the row in gtest's failure output.
void PrintTo(const PromptCase& row, std::ostream* out) {
    *out << row.name;
}

class Prompts : public ::testing::TestWithParam<PromptCase> {};

TEST_P(Prompts, EnterConfirmsWhatWasTypedEscapeLeavesTheVariable) {
    const PromptCase& row = GetParam();
    QString caption, title, startText;
    QLineEdit::EchoMode echo = QLineEdit::NoEcho;
    bool editHasFocus = false;
    ModalAnswer answer([&](QDialog* dialog) {
        auto* prompt = qobject_cast<TFPassword*>(dialog);
        // A failed ASSERT here returns only from the answer, leaving the prompt open until
        // ModalAnswer's deadline closes it with result 0.
        ASSERT_NE(prompt, nullptr);
        caption = prompt->windowTitle();
        title = prompt->lblTitle->text();
        echo = prompt->txtPassword->echoMode();
        // Read before typing: the edit must open empty even though the caller's variable holds
        // text.
        startText = prompt->txtPassword->text();
        editHasFocus = prompt->focusWidget() == prompt->txtPassword;
        // Typing goes to the edit itself, then the row's key ends the dialog.
        QTest::keyClicks(prompt->txtPassword, QString::fromUtf8(row.typed));
        QTest::keyClick(prompt->txtPassword, row.key);
    });

    // The variable starts as prima so that an Escape row can show it was left untouched.
    QString text = QStringLiteral("prima");
    EXPECT_EQ(row.ask(text, nullptr), row.result);

    ASSERT_TRUE(answer.answered());
    EXPECT_EQ(text, QString::fromUtf8(row.textAfter));
    EXPECT_EQ(caption, QLatin1String(row.caption));
    EXPECT_EQ(title, QLatin1String(row.title));
    EXPECT_EQ(echo, row.echo);
    EXPECT_TRUE(startText.isEmpty());
    EXPECT_TRUE(editHasFocus);
}

constexpr const char* kPasswordTitle = "Inserisci la password e premi INVIO";
constexpr const char* kNameTitle = "Inserisci il nome e premi INVIO";

// The lambda turns each row's name into the test's suffix, so the names must stay valid
// identifiers. An empty Enter still confirms, giving result 1 and an emptied variable.
INSTANTIATE_TEST_SUITE_P(
    Table, Prompts,
    ::testing::Values(PromptCase{"PasswordEmptyEnter", AskPassword, "Password", kPasswordTitle,
                                 QLineEdit::Password, "", Qt::Key_Return, 1, ""},
                      PromptCase{"PasswordTypedEnter", AskPassword, "Password", kPasswordTitle,
                                 QLineEdit::Password, "s3gret0", Qt::Key_Enter, 1, "s3gret0"},
                      PromptCase{"PasswordEscape", AskPassword, "Password", kPasswordTitle,
                                 QLineEdit::Password, "s3gret0", Qt::Key_Escape, 2, "prima"},
                      PromptCase{"NameTypedEnter", AskName, "Nome", kNameTitle, QLineEdit::Normal,
                                 "Crema pasticcera", Qt::Key_Return, 1, "Crema pasticcera"},
                      PromptCase{"NameTypedEscape", AskName, "Nome", kNameTitle, QLineEdit::Normal,
                                 "Brodo", Qt::Key_Escape, 2, "prima"}),
    [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

// Closing the window after typing declines like Escape: the result is 2 and the variable is
// unchanged.
TEST(TFPassword, ClosingTheWindowDeclines) {
    ModalAnswer answer([](QDialog* dialog) {
        QTest::keyClicks(qobject_cast<TFPassword*>(dialog)->txtPassword, QStringLiteral("abc"));
        dialog->close();
    });
    QString text = QStringLiteral("prima");
    EXPECT_EQ(AskName(text), 2);
    EXPECT_EQ(text, u"prima");
}

TEST(TFPassword, LayoutOfThePrompt) {
    TFPassword dialog;
    dialog.show();
    EXPECT_EQ(dialog.objectName(), u"FPassword");
    EXPECT_EQ(dialog.size(), QSize(341, 185));
    // The prompt keeps a title bar but offers no close button.
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowTitleHint));
    EXPECT_EQ(dialog.pnlBG->geometry(), QRect(0, 0, 341, 185));
    // The edit and its title label share the same left edge and width, 70 and 200.
    EXPECT_EQ(dialog.txtPassword->geometry(), QRect(70, 67, 200, 50));
    EXPECT_EQ(dialog.txtPassword->font().pixelSize(), 14);
    EXPECT_EQ(dialog.lblTitle->geometry(), QRect(70, 37, 200, 17));
}

} // namespace
