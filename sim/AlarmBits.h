#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// The alarm bits the console knows how to show; every other bit is carried but ignored by it.
namespace AlarmBits {

inline constexpr quint16 HighTemperature = 0x0004;
inline constexpr quint16 HeaterFault = 0x0040;
inline constexpr quint16 EmergencyStop = 0x4000;
inline constexpr quint16 SensorFault = 0x8000;

// A name (hot, heater, estop, sensor) or a hex mask ("4000", "0x4000"); empty on garbage.
std::optional<quint16> parse(const QString& text);

// Four upper-case hexadecimal digits, as they travel in the status message.
QString toHex(quint16 bits);

} // namespace AlarmBits
