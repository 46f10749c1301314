/*
 * Builds the signing form. A selectable label names the preparation and the fingerprint being
 * signed. Below it come a combo of the meanings RecordSignatures lists, an account field prefilled
 * with the system operator name, and a masked password field. The getters only read the widgets'
 * current values, so they are meant to be called after the dialog is accepted and before it is
 * destroyed.
 */
#include "history/SignDialog.h"

#include "record/OperatorName.h"
#include "record/RecordSignatures.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SignDialog::SignDialog(const QString& preparation, const QString& fingerprint, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("dlgSign"));
    setWindowTitle(QStringLiteral("Firma"));
    auto* layout = new QVBoxLayout(this);
    auto* what = new QLabel(QStringLiteral("Firma elettronica di \"%1\"\nImpronta firmata: %2")
                                .arg(preparation, fingerprint),
                            this);
    // Selectable by mouse so the fingerprint can be copied, but not edited.
    what->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(what);
    auto* form = new QFormLayout;
    m_meaning = new QComboBox(this);
    m_meaning->setObjectName(QStringLiteral("cmbMeaning"));
    // The meaning offered first is whichever RecordSignatures::Meanings() lists first.
    m_meaning->addItems(RecordSignatures::Meanings());
    // Prefilled with OperatorName::System(); the signer may replace it with another account.
    m_account = new QLineEdit(OperatorName::System(), this);
    m_account->setObjectName(QStringLiteral("edtAccount"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("edtPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Significato"), m_meaning);
    form->addRow(QStringLiteral("Account"), m_account);
    form->addRow(QStringLiteral("Password"), m_password);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Firma"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Annulla"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Focus starts in the password field, since the account is already filled in.
    m_password->setFocus();
}

SignDialog::~SignDialog() {
    m_password->clear(); // the typed password is not left in the widget
}

QString SignDialog::meaning() const {
    return m_meaning->currentText();
}

QString SignDialog::account() const {
    // Trimmed, so spaces typed around the account name are not part of it.
    return m_account->text().trimmed();
}

QByteArray SignDialog::password() const {
    // Converted to UTF-8 bytes. An empty field gives an empty array.
    return m_password->text().toUtf8();
}
