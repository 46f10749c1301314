#include "core/PhaseProgress.h"

PhaseProgress PhaseProgressPercent(int phase, qint32 timeLeft, const TTime& duration1,
                                   const TTime& duration2) {
    if (phase <= 0)
        return {};
    QString duration;
    if (phase == 1)
        duration = Time2SecondsText(duration1);
    else if (phase == 2)
        duration = Time2SecondsText(duration2);
    if (duration.isEmpty())
        return {};
    const qint32 d = ParseInteger(duration);
    // The product is 32-bit and wraps as the device's own arithmetic does.
    const qint32 product = qint32(quint32(timeLeft) * 100u);
    // x/0 is a division by zero; 0/0 has no value at all, an invalid operation.
    if (d == 0 && product == 0)
        return {0, QStringLiteral("Invalid floating point operation")};
    if (d == 0)
        return {0, QStringLiteral("Floating point division by zero")};
    return {float(100.0 - double(product) / double(d)), {}};
}
