#pragma once

#include "core/TSettings.h"

#include <QString>

// Reads the device's settings reply (a JSON object) into `settings`. Returns false, leaving
// `settings` as it was, for an empty text or valid JSON that is not an object. Otherwise sets
// the device name from `deviceName`, stores each of "SoundVolume", "StirMax", "StirMin" and
// "StirInc" that reads as a 32-bit integer and keeps the previous value of the others, and
// returns true: a text that is not JSON at all counts as an object with none of them.
//
// An integer is a JSON number written with neither fraction nor exponent (50, -0, not 50.0 or
// 5e1: the value's text as written decides), or a string of an optional sign and digits with no
// blanks ("7000", "-5", not " 7000" or "5e1"), within the 32-bit signed range. Of a member named
// twice the last counts. Any thread.
bool ParseDeviceSettings(const QString& text, const QString& deviceName, TSettings& settings);
