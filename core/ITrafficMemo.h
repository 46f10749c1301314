#pragma once

#include <QString>

// The on-screen traffic memo, implemented by the view.
class ITrafficMemo {
public:
    virtual ~ITrafficMemo() = default;

    // Called on the UI thread only: the line, appended; the memo keeps as many lines as it shows.
    virtual void AppendTrafficLine(const QString& line) = 0;
};
