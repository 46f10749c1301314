#pragma once

#include "record/RecordTypes.h"

#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ChartWidget;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class RecordReader;

// The history window: the preparations (newest first, filtered by name and date), the selected
// one's details, full-run chart (with a reference run under it, chosen with "Confronta con…" on
// the list's context menu, aligned at the start or at phase 1) and events, "Esporta CSV",
// "Esporta PDF", "Riproduci", "Aggiungi nota" (a note is corrected from the events' menu) and
// "Firma…". Times are the local time where each run was recorded, its offset stated. A run whose
// record cannot be read whole (a damaged file) is not drawn: the window says why. A preparation
// still running is read again every few seconds. It only reads the record, but for a note or a
// signature, written on a thread of its own.
class HistoryWindow final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryWindow)

public:
    explicit HistoryWindow(const QString& databasePath, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    void refresh();
    void select(int row);
    const std::optional<PreparationSummary>& selected() const { return m_selected; }

    // The reference drawn under the shown run; none takes it away. False when it cannot be read.
    bool compareWith(std::optional<qint64> referenceId);
    void setAlignPhase1(bool phase1);
    // Writes a note on the shown preparation at `timeMs`; noteWritten says how it went.
    void addNote(qint64 timeMs, const QString& text);
    // A new note correcting note `noteId` of the shown preparation, with why; noteWritten too.
    void correctNote(qint64 noteId, const QString& text, const QString& reason);
    // Signs the shown preparation once the system accepts the account's password, off the UI
    // thread; signed says how it went.
    void sign(const QString& meaning, const QString& account, const QByteArray& password);
    // How often a running preparation is read again.
    void setRefreshInterval(int ms) { m_refresh.setInterval(ms); }

Q_SIGNALS:
    void noteWritten(bool written, const QString& message);
    void signatureWritten(bool written, const QString& message);

private:
    void showSelected();
    void readAgain();
    void showEvents();
    void redraw(bool keepView);
    void exportCsv();
    void exportPdf();
    void replay();
    void askNote(qint64 timeMs);
    void askSignature();
    void eventsMenu(const QPoint& at);
    // Writes on a thread of its own, then says how it went and reads the run again.
    void write(std::function<bool(QString* error)> job, const QString& done, const QString& failed,
               bool signature);
    void listMenu(const QPoint& at);
    void chooseReference(int row);

    const QString m_path;
    std::unique_ptr<RecordReader> m_reader;
    QList<PreparationSummary> m_list;
    std::optional<PreparationSummary> m_selected;
    std::optional<RecordedRun> m_run; // the shown run, as read so far
    std::optional<RecordedRun> m_reference;
    QTimer m_refresh;
    QLineEdit* m_filter;
    QDateEdit* m_from;
    QDateEdit* m_to;
    QTableWidget* m_preparations;
    QLabel* m_details;
    QLabel* m_referenceLabel;
    QCheckBox* m_alignPhase1;
    ChartWidget* m_chart;
    QTableWidget* m_events;
    QLabel* m_status;
    QPushButton* m_csv;
    QPushButton* m_pdf;
    QPushButton* m_replay;
    QPushButton* m_note;
    QPushButton* m_sign;
    int m_notesWriting = 0;
};
