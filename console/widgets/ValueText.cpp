#include "console/widgets/ValueText.h"

#include <algorithm>
#include <cmath>

namespace {

// Writes an already whole number without an integer conversion, so 1e30 stays defined; a
// negative zero would print as "-0".
QString WholeText(double whole) {
    return QString::number(whole == 0.0 ? 0.0 : whole, 'f', 0);
}

} // namespace

QString FormatReadout(double value) {
    if (!std::isfinite(value))
        return QStringLiteral("---,--");
    // Clamp before rounding to hundredths: 999.995 must not become "1000.00".
    double hundredths = std::round(std::clamp(value, -99.99, 999.99) * 100.0) / 100.0;
    if (hundredths == 0.0)
        hundredths = 0.0; // -0.001 reads "000.00", not "-00.00"
    // The Italian decimal comma, as every number the console shows.
    return QString::asprintf("%06.2f", hundredths).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString FormatPercent(double value) {
    if (!std::isfinite(value))
        return QStringLiteral("--%");
    return WholeText(std::nearbyint(value)) + QLatin1Char('%');
}

QString FormatWholeNumber(double value) {
    if (!std::isfinite(value))
        return QStringLiteral("---");
    return WholeText(std::round(value));
}
