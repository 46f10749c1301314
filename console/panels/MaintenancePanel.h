#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

// The maintenance area over the right edge of the trend: the traffic memo and, beside it, the
// tools column with the command list and the maintenance buttons.
class MaintenancePanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MaintenancePanel)

public:
    explicit MaintenancePanel(QWidget* parent = nullptr);

    // Drops the memo's first lines while it holds more than maxLines, then appends the line.
    void AppendTrafficLine(const QString& line, int maxLines);

    QPlainTextEdit* const mmoUDPLog;
    QWidget* const pnlAdvancedTools;
    QPlainTextEdit* const mmoCmdList;
    QPushButton* const btnExecute;
    QPushButton* const btnOTA;
    QPushButton* const btnFanMAX;
    QPushButton* const btnFanOFF;
    QPushButton* const btnClearErrors;
    QPushButton* const btnReboot;
    QPushButton* const btnClose;
};
