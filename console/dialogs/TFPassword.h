#pragma once

#include <QDialog>

class QKeyEvent;
class QLabel;
class QLineEdit;

// The one-line prompt: a title over an edit box, no buttons. Enter confirms (result 1), Escape
// declines (result 2).
class TFPassword final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFPassword)

public:
    explicit TFPassword(QWidget* parent = nullptr);

    QWidget* const pnlBG;
    QLineEdit* const txtPassword;
    QLabel* const lblTitle;

public Q_SLOTS:
    // Any way of closing other than Enter declines.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    // True when the key ended the dialog.
    bool txtPasswordKeyDown(const QKeyEvent* event);
};

// Asks for the maintenance password, characters masked. `text` receives what was typed only when
// the result is 1 (Enter, even on an empty edit); 2 (Escape) leaves it untouched. UI thread only;
// the wait runs a nested event loop.
int AskPassword(QString& text, QWidget* parent = nullptr);
// The same for the name of a preparation, characters shown.
int AskName(QString& text, QWidget* parent = nullptr);
