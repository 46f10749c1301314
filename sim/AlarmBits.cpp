/*
 * Converts alarm masks between text and 16-bit values: parse tries the four names first, then
 * hexadecimal digits.
 */
#include "sim/AlarmBits.h"

namespace AlarmBits {

std::optional<quint16> parse(const QString& text) {
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("hot"))
        return HighTemperature;
    if (word == QLatin1String("heater"))
        return HeaterFault;
    if (word == QLatin1String("estop"))
        return EmergencyStop;
    if (word == QLatin1String("sensor"))
        return SensorFault;

    QString digits = word;
    // Lower-casing comes first, so "0X4000" is stripped too; "0x" alone leaves nothing and fails.
    if (digits.startsWith(QLatin1String("0x")))
        digits = digits.mid(2);
    if (digits.isEmpty() || digits.size() > 4)
        return std::nullopt;
    quint16 value = 0;
    for (const QChar c : digits) {
        const int digit = QStringLiteral("0123456789abcdef").indexOf(c);
        if (digit < 0)
            return std::nullopt;
        // At most four hexadecimal digits are read, so the value never exceeds 0xFFFF.
        value = static_cast<quint16>(value * 16 + digit);
    }
    return value;
}

QString toHex(quint16 bits) {
    // Example: 0x00c4 pads to "00c4" and is upper-cased to "00C4".
    return QStringLiteral("%1").arg(bits, 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace AlarmBits
