#include "TDelayedAction.h"

#include <QThread>
#include <QTimer>
#include <exception>

namespace {
void RunReported(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        qWarning("Delayed action failed: %s", e.what());
    }
}
} // namespace

void TDelayedAction::Execute(int ADelay, std::function<void()> AAction, QObject* context) {
    if (ADelay <= 0) {
        AAction();
        return;
    }
    auto schedule = [ADelay, context, action = std::move(AAction)] {
        QTimer::singleShot(ADelay, context, [action] { RunReported(action); });
    };
    if (QThread::currentThread() == context->thread())
        schedule();
    else
        QMetaObject::invokeMethod(context, schedule, Qt::QueuedConnection);
}
