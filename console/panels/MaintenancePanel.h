#pragma once

#include <QStringList>
#include <QWidget>
#include <algorithm>

class QPlainTextEdit;
class QPushButton;
class QTimer;

// The maintenance area over the right edge of the trend: the traffic memo and, beside it, the
// tools column with the command list and the service buttons.
class MaintenancePanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MaintenancePanel)

public:
    explicit MaintenancePanel(QWidget* parent = nullptr);

    // The memo keeps at most bound + 1 lines, the newest last: as many as its height shows,
    // worked out once at start-up (0 until then: the newest line only).
    void setTrafficLineBound(int bound) { m_maxLines = std::max(0, bound); }
    int trafficLineBound() const { return m_maxLines; }
    // Lines arriving faster than the screen refreshes are gathered and shown together once per
    // frame.
    void AppendTrafficLine(const QString& line);
    void flushTraffic(); // shows the gathered lines now

    void showTools(bool visible);
    void setExecuteEnabled(bool enabled);

Q_SIGNALS:
    void commandListRequested(const QStringList& lines); // a copy of the list as it is now
    void otaRequested();
    void fanMaxRequested();
    void fanOffRequested();
    void clearErrorsRequested();
    void rebootRequested();
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* const mmoUDPLog;
    QWidget* const pnlAdvancedTools;
    QPlainTextEdit* const mmoCmdList;
    QPushButton* const btnExecute;
    QTimer* const m_flush;
    QStringList m_pending;
    int m_maxLines = 0;
};
