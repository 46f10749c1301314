#include "bench/StatusFeed.h"

#include <cstring>

namespace {

constexpr quint64 kTemperatureSteps = 2000; // 20.0 to 219.9 degrees, one tenth at a time

void WriteDigits(char* out, int width, quint64 value) {
    for (int i = width - 1; i >= 0; --i, value /= 10)
        out[i] = char('0' + value % 10);
}

} // namespace

void StatusFeed::Write(quint64 index, char* out) {
    static const char kTemplate[] = "#R 1 000.0 110.0 00000 H1 0000";
    static_assert(sizeof(kTemplate) == kLength + 1);
    std::memcpy(out, kTemplate, kLength);
    // Columns 6-10: the temperature in tenths; columns 18-22: the time left, one second less
    // every time the temperature has been round its whole range.
    const quint64 tenths = 200 + index % kTemperatureSteps;
    WriteDigits(out + 5, 3, tenths / 10);
    out[9] = char('0' + tenths % 10);
    WriteDigits(out + 17, 5, kPhaseSeconds - (index / kTemperatureSteps) % (kPhaseSeconds + 1));
}

QByteArray StatusFeed::Message(quint64 index) {
    QByteArray text(kLength, ' ');
    Write(index, text.data());
    return text;
}

QByteArray StatusFeed::PhaseParameters() {
    return QByteArrayLiteral("@86399 110.0 86399 080.0");
}
