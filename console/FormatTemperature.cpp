#include "FormatTemperature.h"

#include <cmath>

QString FormatTemperature(double temperature) {
    const double rounded = std::nearbyint(temperature); // default rounding: halves to even
    return QString::number(static_cast<long long>(rounded == 0 ? 0 : rounded)) +
           QStringLiteral(" °C");
}
