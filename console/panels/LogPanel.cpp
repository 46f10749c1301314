#include "console/panels/LogPanel.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

namespace {

bool AtBottom(const QPlainTextEdit* memo) {
    const QScrollBar* bar = memo->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

} // namespace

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
    mmoLog->setAccessibleName(QStringLiteral("Registro operatore"));
    mmoLogQuorvel->setMaximumBlockCount(kMaxCompanionLines);
    mmoLogQuorvel->setFixedWidth(300);
    // A strip of the window's colour between the two logs, so they read as two.
    mmoLogQuorvel->setStyleSheet(QStringLiteral("border-left: 3px solid #35384B;"));
    mmoLogQuorvel->setAccessibleName(QStringLiteral("Messaggi del programma collegato"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(mmoLog, 1);
    layout->addWidget(mmoLogQuorvel);
}

void LogPanel::append(QPlainTextEdit* memo, const QString& line) {
    QScrollBar* bar = memo->verticalScrollBar();
    const bool follow = AtBottom(memo);
    const int kept = bar->value();
    memo->appendPlainText(line);
    if (follow)
        bar->setValue(bar->maximum());
    else
        bar->setValue(kept); // the operator is reading further up: stay there
}

void LogPanel::appendLogLine(const QString& line) {
    append(mmoLog, line);
}

LogPanel::CaretPlace LogPanel::caretPlace() const {
    const QTextCursor caret = mmoLog->textCursor();
    if (caret.hasSelection() || !caret.atEnd())
        return {}; // not at the end: moving it changes something
    return {caret.position(), mmoLog->horizontalScrollBar()->value(), mmoLog->viewport()->width()};
}

void LogPanel::moveLogCaretToLineEnd() {
    if (!AtBottom(mmoLog))
        return; // moving the caret would scroll away from what the operator reads
    if (const CaretPlace now = caretPlace(); now.position >= 0 && now == m_caretPlaced)
        return; // nothing moved since it was put at the end: putting it there again changes nothing
    mmoLog->moveCursor(QTextCursor::End);
    m_caretPlaced = caretPlace();
}

void LogPanel::appendCompanionLine(const QString& line) {
    append(mmoLogQuorvel, line);
}

void LogPanel::clearLog() {
    mmoLog->clear();
}
