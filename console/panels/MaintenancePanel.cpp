#include "MaintenancePanel.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
QPushButton* MakeButton(const char* name, const char* caption) {
    auto* button = new QPushButton(QString::fromUtf8(caption));
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(120, 22);
    return button;
}
} // namespace

MaintenancePanel::MaintenancePanel(QWidget* parent)
    : QWidget(parent)
    , mmoUDPLog(new QPlainTextEdit)
    , pnlAdvancedTools(new QWidget)
    , mmoCmdList(new QPlainTextEdit)
    , btnExecute(MakeButton("btnExecute", "Execute"))
    , btnOTA(MakeButton("btnOTA", "OTA"))
    , btnFanMAX(MakeButton("btnFanMAX", "Fan MAX"))
    , btnFanOFF(MakeButton("btnFanOFF", "Fan OFF"))
    , btnClearErrors(MakeButton("btnClearErrors", "Clear errors"))
    , btnReboot(MakeButton("btnReboot", "Reboot"))
    , btnClose(MakeButton("btnClose", "Close")) {
    setObjectName(QStringLiteral("pnlAdvanced"));
    mmoUDPLog->setObjectName(QStringLiteral("mmoUDPLog"));
    pnlAdvancedTools->setObjectName(QStringLiteral("pnlAdvancedTools"));
    mmoCmdList->setObjectName(QStringLiteral("mmoCmdList"));

    mmoUDPLog->setReadOnly(true);
    mmoUDPLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoUDPLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mmoUDPLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mmoUDPLog->setStyleSheet(QStringLiteral("color: white; font-size: 10pt;"));
    mmoCmdList->setFixedHeight(129);

    auto* tools = new QVBoxLayout(pnlAdvancedTools);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(2);
    tools->addWidget(mmoCmdList);
    for (QPushButton* button :
         {btnExecute, btnOTA, btnFanMAX, btnFanOFF, btnClearErrors, btnReboot})
        tools->addWidget(button);
    tools->addStretch(1);
    tools->addWidget(btnClose);
    pnlAdvancedTools->setFixedWidth(120);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mmoUDPLog, 1);
    layout->addWidget(pnlAdvancedTools);
    setFixedWidth(300);
}

void MaintenancePanel::AppendTrafficLine(const QString& line, int maxLines) {
    // The block limit trims the oldest lines as the new one arrives: at most maxLines + 1 remain.
    mmoUDPLog->setMaximumBlockCount(std::max(0, maxLines) + 1);
    mmoUDPLog->appendPlainText(line);
}
