/*
 * Maps each command origin to its logged name and picks a phase's duration from the reported phase
 * parameters.
 */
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
    // Console breaks to here, and so does any value outside the enum.
    return QStringLiteral("console");
}

std::optional<qint32> PhaseParameters::duration(int phase) const {
    if (phase == 1)
        return duration1;
    if (phase == 2)
        return duration2;
    return std::nullopt;
}
