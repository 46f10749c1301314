#pragma once

#include "record/RecordTypes.h"

#include <QDialog>
#include <optional>

class QLineEdit;
class QListWidget;

// "Confronta con…": the preparations to choose the reference from, newest first, filtered by
// name as one types. UI thread only.
class ReferenceDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReferenceDialog)

public:
    ReferenceDialog(const QString& shown, const QList<PreparationSummary>& preparations,
                    QWidget* parent = nullptr);
    std::optional<qint64> chosen() const;

private:
    void filter(const QString& text);

    QList<PreparationSummary> m_preparations;
    QLineEdit* m_filter;
    QListWidget* m_list;
};
