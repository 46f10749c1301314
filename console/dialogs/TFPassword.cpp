/*
 * Builds a small prompt dialog with no buttons, and two functions that ask through it, one masked
 * and one plain. An event filter on the edit ends the dialog with 1 on Enter and with 2 on Escape.
 * Ask fills in the caption, title and echo mode, runs the dialog modally and copies the typed text
 * out only on 1.
 */
#include "console/dialogs/TFPassword.h"

#include "console/dialogs/CentreOnScreen.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr int kClientWidth = 341;
constexpr int kClientHeight = 185;
constexpr int kEditWidth = 200;
constexpr int kEditHeight = 50;
constexpr int kEditFontSize = 14;
constexpr int kTitleHeight = 17;
constexpr int kTitleAboveEdit = 30;

// Shared by AskPassword and AskName. The edit is cleared so that nothing typed earlier appears.
int Ask(QString& text, const QString& caption, const QString& title, QLineEdit::EchoMode echo,
        QWidget* parent) {
    QPointer<TFPassword> dialog = new TFPassword(parent);
    dialog->setWindowTitle(caption);
    dialog->lblTitle->setText(title);
    dialog->txtPassword->setEchoMode(echo);
    dialog->txtPassword->clear();
    CentreOnScreen(dialog);
    const int result = dialog->exec();
    // The dialog may already be gone with its parent when the nested loop returns.
    if (result == 1 && dialog)
        text = dialog->txtPassword->text();
    delete dialog.data();
    // Any result other than 1, including a dialog closed some other way, is reported as 2.
    return result == 1 ? 1 : 2;
}

} // namespace

// CustomizeWindowHint together with WindowTitleHint alone asks for a title bar that shows the
// caption without the default title-bar buttons.
TFPassword::TFPassword(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , pnlBG(new QWidget)
    , txtPassword(new QLineEdit(pnlBG))
    , lblTitle(new QLabel(pnlBG)) {
    setObjectName(QStringLiteral("FPassword"));
    pnlBG->setObjectName(QStringLiteral("pnlBG"));
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    setFixedSize(kClientWidth, kClientHeight);

    // pnlBG fills the window, while the edit and the title inside it are placed by hand rather
    // than by a layout.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pnlBG);

    // The window's size is fixed, so the edit's centre and the title's place are too.
    const QRect edit((kClientWidth - kEditWidth) / 2, (kClientHeight - kEditHeight) / 2, kEditWidth,
                     kEditHeight);
    // With these sizes the edit sits at (70, 67) and is 200 by 50; the title sits 30 pixels
    // higher, at y 37.
    txtPassword->setGeometry(edit);
    QFont font(txtPassword->font());
    font.setPixelSize(kEditFontSize);
    txtPassword->setFont(font);
    lblTitle->setGeometry(edit.left(), edit.top() - kTitleAboveEdit, kEditWidth, kTitleHeight);

    // Enter and Escape are caught in eventFilter before the edit sees them.
    txtPassword->installEventFilter(this);
}

void TFPassword::reject() {
    done(2);
}

void TFPassword::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// Returning true consumes the key, so neither the edit nor the dialog's default key handling ever
// sees it.
bool TFPassword::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtPassword && event->type() == QEvent::KeyPress &&
        txtPasswordKeyDown(static_cast<const QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TFPassword::FormShow() {
    txtPassword->setFocus(Qt::OtherFocusReason);
}

bool TFPassword::txtPasswordKeyDown(const QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        done(1);
        return true;
    case Qt::Key_Escape:
        done(2);
        return true;
    default:
        return false;
    }
}

int AskPassword(QString& text, QWidget* parent) {
    return Ask(text, QStringLiteral("Password"),
               QStringLiteral("Inserisci la password e premi INVIO"), QLineEdit::Password, parent);
}

int AskName(QString& text, QWidget* parent) {
    return Ask(text, QStringLiteral("Nome"), QStringLiteral("Inserisci il nome e premi INVIO"),
               QLineEdit::Normal, parent);
}
