/*
 * Maps an outcome name stored in the record to the Italian text shown for it.
 */
#include "core/Outcome.h"

QString Outcome::Italian(const QString& outcome) {
    if (outcome == Completed)
        return QStringLiteral("completata");
    if (outcome == Stopped)
        return QStringLiteral("fermata");
    if (outcome == EmergencyStopped)
        return QStringLiteral("arresto di emergenza");
    if (outcome == DeviceLost)
        return QStringLiteral("dispositivo perso");
    if (outcome == ConsoleClosed)
        return QStringLiteral("console chiusa");
    if (outcome == Renamed)
        return QStringLiteral("rinominata");
    if (outcome == Interrupted)
        return QStringLiteral("interrotta");
    // An empty outcome means a preparation still running. A name not listed is shown as stored.
    return outcome.isEmpty() ? QStringLiteral("in corso") : outcome;
}
