#include "console/FormatTemperature.h"

#include <cmath>

QString FormatTemperature(double temperature) {
    // The device's numbers reach any float, "nan" and the infinities included: every value gets
    // a text, never an integer cast out of range.
    if (std::isnan(temperature))
        return QStringLiteral("--- °C");
    if (std::isinf(temperature))
        return (temperature < 0 ? QStringLiteral("-∞") : QStringLiteral("∞")) +
               QStringLiteral(" °C");
    double rounded = std::nearbyint(temperature); // default rounding: halves to even
    if (rounded == 0)
        rounded = 0; // no "-0"
    return QString::number(rounded, 'f', 0) + QStringLiteral(" °C");
}
