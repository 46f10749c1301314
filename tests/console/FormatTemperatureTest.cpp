// Temperatures as the operator reads them: whole degrees, halves to the even neighbour, and a
// defined text for every number the device can send.
#include "console/FormatTemperature.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(FormatTemperature, RoundsHalvesToEvenAndFormatsEveryValue) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {109.6, "110 °C"},
        {109.5, "110 °C"},
        {108.5, "108 °C"},
        {24.5, "24 °C"},
        {25.5, "26 °C"},
        {0, "0 °C"},
        {-0.4, "0 °C"},
        {-3.6, "-4 °C"},
        {1e19, "10000000000000000000 °C"},
        {-1e19, "-10000000000000000000 °C"},
        {1e30, "1000000000000000019884624838656 °C"},
        {double(std::numeric_limits<float>::max()), "340282346638528859811704183484516925440 °C"},
        {std::numeric_limits<double>::quiet_NaN(), "--- °C"},
        {std::numeric_limits<double>::infinity(), "∞ °C"},
        {-std::numeric_limits<double>::infinity(), "-∞ °C"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatTemperature(c.value), QString::fromUtf8(c.text)) << c.value;
}

} // namespace
