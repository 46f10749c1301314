#pragma once

#include <QString>

// The on-screen traffic memo, implemented by the view.
class ITrafficMemo {
public:
    virtual ~ITrafficMemo() = default;

    // Called on the UI thread only: drop the memo's first lines while it holds more than maxLines,
    // then append line.
    virtual void AppendTrafficLine(const QString& line, int maxLines) = 0;
};
