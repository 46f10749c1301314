#pragma once

#include <QObject>
#include <functional>

// Runs an action after a delay on the event loop of a context object (the UI thread), or at once
// when the delay is 0. A pending action dies with its context, so nothing runs against an object
// that is gone. UI thread only.
class TDelayedAction final {
public:
    TDelayedAction() = delete;

    // A failure thrown by a delayed action is reported on standard error and swallowed: there is
    // no caller left to hand it to.
    static void Execute(int ADelay, std::function<void()> AAction, QObject* context);
};
