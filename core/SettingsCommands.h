#pragma once

#include "core/TSettings.h"

#include <QStringList>

// The four commands that write the settings back to the device, in the order they are sent:
// "VOL=", "STIRMAX=", "STIRMIN=", "STIRINC=", each with its value in decimal. Any thread.
QStringList SettingsCommands(const TSettings& settings);
