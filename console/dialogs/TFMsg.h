#pragma once

#include <QDialog>

class CaptionBand;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The message dialog: a caption band titled by the kind of message, the text, a picture and
// either one "OK" button or the "Si"/"No" pair. Results: 1 confirmed, 2 declined.
class TFMsg final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFMsg)

public:
    explicit TFMsg(QWidget* parent = nullptr);

    // Replaces the memo's text; the scroll bars show only for more than 18 lines.
    void SetMessage(const QString& text);
    // Caption, border and text colours, picture and buttons of a kind 0..3; any other kind,
    // negative ones included, is shown as 1.
    void SetKind(int kind);

    int kind() const { return m_kind; }
    // Index into the dialog's pictures: 0 "Confirm", 1 "Info", 2 "Question", 3 "Critical".
    int imageIndex() const { return m_imageIndex; }

    CaptionBand* const rctCaption;
    QWidget* const pnlCaption;
    QLabel* const lblCaption;
    QWidget* const pnlBody;
    QPlainTextEdit* const mmoMessage;
    QWidget* const lytSide;
    QWidget* const lytImage;
    QLabel* const imgImage;
    QWidget* const lytButtons;
    QPushButton* const btnCancel;
    QPushButton* const btnOK;

public Q_SLOTS:
    // Escape and any other way of closing decline, like "No".
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private Q_SLOTS:
    void btnOKClick();
    void btnCancelClick();

private:
    void FormShow();
    void FormKeyDown(QKeyEvent* event);

    int m_kind = 2;
    int m_imageIndex = 2;
};

// Shows `text` as a message of `kind` (see TFMsg::SetKind) centred on the screen and waits for
// the answer: 1 for "OK"/"Si", 2 for "No" or Escape. The dark look comes from the application's
// style sheet, which every dialog inherits, so no style argument is taken. UI thread only; the
// wait runs a nested event loop, so datagrams and timers go on being handled meanwhile.
int ShowMsg(const QString& text, int kind, QWidget* parent = nullptr);
