#pragma once

#include <QString>
#include <span>

// The alarm bits of the device's status message the console shows as tiles, with a name for
// machines (metrics labels, JSON, MQTT) and the tile's text for people.
struct AlarmBit {
    int bit;
    const char* name;  // "high_temperature"
    const char* label; // the console's text
};

std::span<const AlarmBit> AlarmBits();
// The bit's entry; nothing for a bit the console has no tile for.
const AlarmBit* FindAlarmBit(int bit);
