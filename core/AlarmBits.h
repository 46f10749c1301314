#pragma once

#include <QString>
#include <span>

// The alarm bits of the device's status message that mean something, in the order the console
// logs them: a name for machines (metrics labels, JSON, MQTT), the operator-log line, which is
// also the label people read, and the tile that shows the bit (none for the emergency stop, which
// has its banner). Every other bit is ignored.
struct AlarmBit {
    int bit;
    const char* name;  // "high_temperature"
    const char* label; // "Temperatura reattore troppo alta"
    const char* tile;  // the status bar tile's objectName, or nullptr
};

namespace Alarm {
inline constexpr int HighTemperature = 0x0004;
inline constexpr int HeaterFault = 0x0040;
inline constexpr int EmergencyStop = 0x4000;
inline constexpr int TemperatureNotRead = 0x8000;
} // namespace Alarm

std::span<const AlarmBit> AlarmBits();
// The bit's entry; nothing for a bit without a meaning.
const AlarmBit* FindAlarmBit(int bit);
// The label of a bit, or "0x0100" for one without a meaning.
QString AlarmLabel(int bit);
