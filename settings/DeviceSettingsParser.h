#pragma once

#include "core/TSettings.h"

#include <QString>

// Reads the device's settings reply (a JSON object) into `settings`. Returns false, leaving
// `settings` as it was, for an empty text or valid JSON that is not an object. Otherwise sets
// the device name from `deviceName`, stores each of "SoundVolume", "StirMax", "StirMin" and
// "StirInc" that reads as a 32-bit integer and keeps the previous value of the others, and
// returns true: a text that is not JSON at all counts as an object with none of them.
//
// An integer is a JSON number with no fraction, or a string of an optional sign and digits with
// no blanks. The JSON reader does not keep a number's source text, so 50.0 and 5e1 read as 50
// like 50 does; 50.5 does not. Any thread.
bool ParseDeviceSettings(const QString& text, const QString& deviceName, TSettings& settings);
