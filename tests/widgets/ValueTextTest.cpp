// Number texts of the painted widgets: every double, NaN and infinities included, gives a
// defined text.
#include "console/widgets/ValueText.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct TextRow {
    double value;
    const char* text;
};

// Values outside the range stick at "999,99" or "-99,99", and NaN and the infinities give dashes.
// Rounding can carry into the integer part, so 9.999 reads "010,00", yet 999.995 stays at the
// "999,99" cap. A tiny negative such as -0.001 loses its sign.
TEST(ValueText, ReadoutHasThreeIntegerDigitsAndTwoDecimals) {
    const TextRow rows[] = {
        {0, "000,00"},     {25.456, "025,46"}, {109.6, "109,60"},   {200, "200,00"},
        {0.004, "000,00"}, {-0.001, "000,00"}, {-5, "-05,00"},      {-99.99, "-99,99"},
        {-1000, "-99,99"}, {999.99, "999,99"}, {999.995, "999,99"}, {1e30, "999,99"},
        {-1e30, "-99,99"}, {kNaN, "---,--"},   {kInf, "---,--"},    {-kInf, "---,--"},
        {9.999, "010,00"},
    };
    for (const TextRow& row : rows)
        EXPECT_EQ(FormatReadout(row.value), QLatin1String(row.text)) << row.value;
}

// Rounding goes half away from zero at 99.5 but down at 98.5. Even 1e30 is written out in full
// digits, with no exponent.
TEST(ValueText, PercentIsRoundedAndNotClamped) {
    const TextRow rows[] = {
        {50, "50%"},
        {49.6, "50%"},
        {0, "0%"},
        {-0.4, "0%"},
        {-12, "-12%"},
        {130, "130%"},
        {99.5, "100%"},
        {98.5, "98%"},
        {-8639800, "-8639800%"},
        {1e30, "1000000000000000019884624838656%"},
        {kNaN, "--%"},
        {kInf, "--%"},
    };
    for (const TextRow& row : rows)
        EXPECT_EQ(FormatPercent(row.value), QLatin1String(row.text)) << row.value;
}

// Halves round away from zero, so 25.5 gives "26" and -3.5 gives "-4", while -0.2 gives "0"
// without a sign.
TEST(ValueText, WholeNumberHasNoSeparators) {
    const TextRow rows[] = {
        {25.4, "25"},     {25.5, "26"},  {-3.5, "-4"},   {-0.2, "0"},
        {1234.4, "1234"}, {kNaN, "---"}, {-kInf, "---"},
    };
    for (const TextRow& row : rows)
        EXPECT_EQ(FormatWholeNumber(row.value), QLatin1String(row.text)) << row.value;
}

} // namespace
