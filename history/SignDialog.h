#pragma once

#include <QByteArray>
#include <QDialog>

class QComboBox;
class QLineEdit;

// "Firma…": what the signature means (esecuzione, revisione, approvazione), the signer's account
// (the session's own to start with) and their own system password, typed each time. UI thread
// only; the password is checked by the caller, off it.
class SignDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SignDialog)

public:
    SignDialog(const QString& preparation, const QString& fingerprint, QWidget* parent = nullptr);
    ~SignDialog() override;

    QString meaning() const;
    QString account() const;
    QByteArray password() const;

private:
    QComboBox* m_meaning;
    QLineEdit* m_account;
    QLineEdit* m_password;
};
