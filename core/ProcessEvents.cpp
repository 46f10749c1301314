#include "core/ProcessEvents.h"

QString CommandOriginName(CommandOrigin origin) {
    switch (origin) {
    case CommandOrigin::Operator:
        return QStringLiteral("operator");
    case CommandOrigin::TimedStep:
        return QStringLiteral("timed-step");
    case CommandOrigin::Companion:
        return QStringLiteral("companion");
    case CommandOrigin::Console:
        break;
    }
    return QStringLiteral("console");
}
