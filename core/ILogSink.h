#pragma once

#include <QString>

// Where operator-log lines end up (the operator log memo). Called on the UI thread only.
class ILogSink {
public:
    virtual ~ILogSink() = default;
    virtual void AppendLogLine(const QString& line) = 0;
    virtual void MoveLogCaretToLineEnd() = 0;
};
