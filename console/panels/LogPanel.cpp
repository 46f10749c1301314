#include "console/panels/LogPanel.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>

LogPanel::LogPanel(QWidget* parent)
    : QWidget(parent)
    , mmoLog(new QPlainTextEdit(this))
    , mmoLogQuorvel(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("pnlMainLog"));
    mmoLog->setObjectName(QStringLiteral("mmoLog"));
    mmoLogQuorvel->setObjectName(QStringLiteral("mmoLogQuorvel"));
    for (QPlainTextEdit* memo : {mmoLog, mmoLogQuorvel}) {
        memo->setReadOnly(true);
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    mmoLog->setMaximumBlockCount(kMaxLogLines);
    mmoLog->setStyleSheet(QStringLiteral("color: #B0E0E6;"));
    mmoLogQuorvel->setMaximumBlockCount(kMaxCompanionLines);
    mmoLogQuorvel->setFixedWidth(300);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(mmoLog, 1);
    layout->addWidget(mmoLogQuorvel);
}
