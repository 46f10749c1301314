#pragma once

#include <QWidget>

class QPlainTextEdit;

// The log area: the operator log and, along its right edge, the companion program's log. Each
// follows its newest line unless the operator has scrolled up to read, and follows again once
// scrolled back to the bottom.
class LogPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogPanel)

public:
    // Memos are bounded so a day-long run keeps its memory flat; the oldest lines go first.
    static constexpr int kMaxLogLines = 20000;
    static constexpr int kMaxCompanionLines = 2000;

    explicit LogPanel(QWidget* parent = nullptr);

    void appendLogLine(const QString& line);
    void moveLogCaretToLineEnd();
    void appendCompanionLine(const QString& line);
    void clearLog();

private:
    static void append(QPlainTextEdit* memo, const QString& line);

    QPlainTextEdit* const mmoLog;
    QPlainTextEdit* const mmoLogQuorvel;
    // Where the caret was put last and how the memo stood then: a device repeating the same
    // failure line many thousand times a second asks again each time, and a caret still there
    // needs no text laid out to be put there again.
    struct CaretPlace {
        int position = -1;
        int horizontalScroll = 0;
        int viewportWidth = 0;
        bool operator==(const CaretPlace&) const = default;
    };
    CaretPlace caretPlace() const;
    CaretPlace m_caretPlaced;
};
