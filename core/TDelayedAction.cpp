#include "core/TDelayedAction.h"

#include "core/TimedSequence.h"

void TDelayedAction::Execute(int ADelay, std::function<void()> AAction, QObject* context) {
    if (ADelay <= 0) {
        AAction();
        return;
    }
    TimedSequence::After(context, std::chrono::milliseconds(ADelay), std::move(AAction));
}
