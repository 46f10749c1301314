/*
 * Builds a chooser listing preparations, each shown as display name, start date-time and UTC
 * offset, and narrows it as the user types in a search box. The full set stays in m_preparations,
 * and the widget list is rebuilt from it on each text change. Each row carries its preparation id
 * under Qt::UserRole. chosen() reads that id from the current row.
 */
#include "history/ReferenceDialog.h"

#include "record/RecordFormat.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

ReferenceDialog::ReferenceDialog(const QString& shown,
                                 const QList<PreparationSummary>& preparations, QWidget* parent)
    : QDialog(parent)
    , m_preparations(preparations) {
    setObjectName(QStringLiteral("ReferenceDialog"));
    setWindowTitle(QStringLiteral("Confronta con…"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("Riferimento da disegnare sotto \"%1\":").arg(shown), this));
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("txtReferenceFilter"));
    m_filter->setPlaceholderText(QStringLiteral("Cerca per nome"));
    layout->addWidget(m_filter);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lstReferences"));
    layout->addWidget(m_list, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Confronta"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Annulla"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double click accepts the dialog with the clicked row already current.
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(m_filter, &QLineEdit::textChanged, this, &ReferenceDialog::filter);
    resize(520, 420);
    // Run once with empty text, so the list starts full with its first row selected.
    filter(QString());
}

void ReferenceDialog::filter(const QString& text) {
    m_list->clear();
    for (const PreparationSummary& p : m_preparations) {
        // Case-insensitive substring match on the display name. Empty text keeps every
        // preparation, in the order given.
        if (!text.isEmpty() && !p.displayName().contains(text, Qt::CaseInsensitive))
            continue;
        auto* item = new QListWidgetItem(QStringLiteral("%1 — %2 %3")
                                             .arg(p.displayName(),
                                                  RecordFormat::DateTime(p.startMs, p.utcOffset),
                                                  RecordFormat::Offset(p.utcOffset)),
                                         m_list);
        // The id travels with the row, so chosen() needs no index into m_preparations, whose
        // positions differ from the filtered rows.
        item->setData(Qt::UserRole, p.id);
    }
    // Selecting row 0 lets OK take the top match. When nothing matches there is no current row,
    // and chosen() returns nullopt.
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
}

std::optional<qint64> ReferenceDialog::chosen() const {
    const QListWidgetItem* item = m_list->currentItem();
    if (item == nullptr)
        return std::nullopt;
    // Read back as a 64-bit integer.
    return item->data(Qt::UserRole).toLongLong();
}
