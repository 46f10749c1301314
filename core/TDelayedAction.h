#pragma once

#include <QObject>
#include <functional>

// Runs an action after a delay on the thread of a context object (the UI thread), or at once on
// the caller's thread when the delay is 0. A pending action dies with its context, so nothing
// runs against a window that is gone.
class TDelayedAction final {
public:
    TDelayedAction() = delete;

    // Any thread. A failure thrown by a delayed action is reported and swallowed: there is no
    // caller left to hand it to.
    static void Execute(int ADelay, std::function<void()> AAction, QObject* context);
};
