/*
 * A fixed table of alarm bits with machine names and labels, returned whole as a span and searched
 * linearly by exact bit value.
 */
#include "lan/AlarmBits.h"

#include <array>

namespace {

constexpr std::array kBits{
    AlarmBit{0x0004, "high_temperature", "Temperatura reattore troppo alta"},
    AlarmBit{0x0040, "heater_fault", "Rilevato problema nel riscaldatore"},
    AlarmBit{0x4000, "emergency_stop", "ARRESTO DI EMERGENZA!!!"},
    AlarmBit{0x8000, "temperature_not_read", "Valore temperature non rilevato"},
};

} // namespace

std::span<const AlarmBit> AlarmBits() {
    return kBits;
}

const AlarmBit* FindAlarmBit(int bit) {
    for (const AlarmBit& entry : kBits)
        if (entry.bit == bit)
            return &entry;
    // A value absent from the table, several bits combined among them, gives null.
    return nullptr;
}
