#pragma once

#include "record/RecordTypes.h"

#include <QMainWindow>
#include <memory>
#include <vector>

class ChartWidget;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class RecordReader;

// The history window: the preparations (newest first, filtered by name and date), the selected
// one's details, full-run chart and events, "Esporta CSV", "Esporta PDF" and "Riproduci". Times
// are the local time where each run was recorded, its offset stated. A run whose record cannot be
// read whole (a damaged file) is not drawn: the window says why. It only reads the record.
class HistoryWindow final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryWindow)

public:
    explicit HistoryWindow(const QString& databasePath, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    void refresh();
    void select(int row);
    const std::optional<PreparationSummary>& selected() const { return m_selected; }

private:
    void showSelected();
    void exportCsv();
    void exportPdf();
    void replay();

    std::unique_ptr<RecordReader> m_reader;
    QList<PreparationSummary> m_list;
    std::optional<PreparationSummary> m_selected;
    QLineEdit* m_filter;
    QDateEdit* m_from;
    QDateEdit* m_to;
    QTableWidget* m_preparations;
    QLabel* m_details;
    ChartWidget* m_chart;
    QTableWidget* m_events;
    QLabel* m_status;
    QPushButton* m_csv;
    QPushButton* m_pdf;
    QPushButton* m_replay;
};
