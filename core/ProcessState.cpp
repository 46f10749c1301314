#include "core/ProcessState.h"

const ProcessRun* ProcessState::runOf(qint64 serial) const {
    if (serial == 0)
        return nullptr;
    if (run && run->serial == serial)
        return &*run;
    if (lastRun && lastRun->serial == serial)
        return &*lastRun;
    return nullptr;
}
