/*
 * A fixed table of the four alarm bits that carry a meaning, in the order the log writes them.
 * FindAlarmBit scans it linearly, and AlarmLabel falls back to the bit in hex when the scan finds
 * nothing.
 */
#include "core/AlarmBits.h"

#include <array>

namespace {

constexpr std::array kBits{
    AlarmBit{Alarm::HighTemperature, "high_temperature", "Temperatura reattore troppo alta",
             "rctERR_REATTORE_HIGH_TEMP"},
    AlarmBit{Alarm::TemperatureNotRead, "temperature_not_read", "Valore temperature non rilevato",
             "rctERR_TEMP_NAN"},
    AlarmBit{Alarm::HeaterFault, "heater_fault", "Rilevato problema nel riscaldatore",
             "rctERR_HEATER_NO"},
    AlarmBit{Alarm::EmergencyStop, "emergency_stop", "ARRESTO DI EMERGENZA!!!", nullptr},
};

} // namespace

std::span<const AlarmBit> AlarmBits() {
    return kBits;
}

const AlarmBit* FindAlarmBit(int bit) {
    for (const AlarmBit& entry : kBits)
        if (entry.bit == bit)
            return &entry;
    return nullptr;
}

QString AlarmLabel(int bit) {
    if (const AlarmBit* known = FindAlarmBit(bit))
        return QString::fromUtf8(known->label);
    // The width of 4 pads but never cuts: 0x10000 prints five digits.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(bit, 4, 16, QLatin1Char('0')).toUpper();
}
