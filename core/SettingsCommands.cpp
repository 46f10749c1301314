#include "core/SettingsCommands.h"

QStringList SettingsCommands(const TSettings& settings) {
    return {QStringLiteral("VOL=") + QString::number(settings.SoundVolume),
            QStringLiteral("STIRMAX=") + QString::number(settings.StirMax),
            QStringLiteral("STIRMIN=") + QString::number(settings.StirMin),
            QStringLiteral("STIRINC=") + QString::number(settings.StirInc)};
}
