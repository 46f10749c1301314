/*
 * Checks the exact bytes DeviceMessages builds for the console: the 30-character status line, the
 * 24-character phase parameter line, the field formatters behind them, the prefixed replies, the
 * settings JSON and the escaped form used in logs. Most cases are tables of inputs with the
 * expected text, so any change in rounding, clamping or padding shows as a string mismatch.
 */
#include "sim/DeviceMessages.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

// One status case: a test name, the fields given to the formatter and the exact line expected
// back.
struct StatusCase {
    const char* name;
    StatusFields fields;
    const char* expected;
};

// Readable in a failure.
void PrintTo(const StatusCase& c, std::ostream* out) {
    *out << c.name;
}

// Takes the values in the order the status line prints them; valid defaults to true, so only the
// "nan" case passes false to mark the temperature unreadable.
StatusFields fields(char run, int phase, double temperature, double setPoint, int secondsLeft,
                    bool heating, bool stirring, quint16 alarm, bool valid = true) {
    StatusFields result;
    result.runLetter = run;
    result.phase = phase;
    result.temperature = temperature;
    result.temperatureValid = valid;
    result.setPoint = setPoint;
    result.secondsLeft = secondsLeft;
    result.heating = heating;
    result.stirring = stirring;
    result.alarmCode = alarm;
    return result;
}

class StatusMessage : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusMessage, LaysOutTheFixedColumns) {
    const StatusCase& c = GetParam();
    const QByteArray text = DeviceMessages::status(c.fields);
    EXPECT_EQ(text, QByteArray(c.expected));
    // The length is checked separately because the fields are read by column, so a value one
    // character too wide shifts every later field.
    EXPECT_EQ(text.size(), 30);
}

//                                     1234567890123456789012345678901
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusMessage,
    ::testing::Values(StatusCase{"running", fields('R', 1, 25.3, 62.5, 8400, true, true, 0),
                                 "#R 1 025.3 062.5 08400 H1 0000"},
                      StatusCase{"paused", fields('P', 2, 110.0, 110.3, 59, false, false, 0x00C0),
                                 "#P 2 110.0 110.3 00059 -0 00C0"},
                      StatusCase{"idle", fields('S', 0, 20.0, 0.0, 0, false, false, 0),
                                 "#S 0 020.0 000.0 00000 -0 0000"},
                      StatusCase{"finished", fields('S', 3, 79.96, 0.0, 0, false, false, 0),
                                 "#S 3 080.0 000.0 00000 -0 0000"},
                      StatusCase{"nan", fields('R', 1, 25.3, 60.0, 12, false, true, 0x8000, false),
                                 "#R 1   nan 060.0 00012 -1 8000"},
                      StatusCase{"all alarms",
                                 fields('R', 2, 5.04, 5.0, 86399, false, true, 0xC044),
                                 "#R 2 005.0 005.0 86399 -1 C044"},
                      StatusCase{"negative", fields('S', 0, -5.3, 0.0, 0, false, false, 0),
                                 "#S 0 -05.3 000.0 00000 -0 0000"},
                      StatusCase{"clamped",
                                 fields('R', 1, 1234.5, -200.0, 123456, true, true, 0xFFFF),
                                 "#R 1 999.9 -99.9 99999 H1 FFFF"},
                      StatusCase{"negative seconds", fields('R', 1, 0.0, 0.0, -3, false, true, 0),
                                 "#R 1 000.0 000.0 00000 -1 0000"}),
    [](const ::testing::TestParamInfo<StatusCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, so every
        // other character becomes an underscore, e.g. "all alarms" becomes all_alarms.
        std::string name = info.param.name;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(StatusMessage, ColumnsSitWhereTheConsoleCutsThem) {
    const QByteArray text =
        DeviceMessages::status(fields('P', 2, 37.6, 80.0, 420, true, true, 0x4004));
    // The helper takes 1-based columns, as the console cuts them, hence first - 1 for
    // QByteArray::mid.
    const auto column = [&text](int first, int width) { return text.mid(first - 1, width); };
    EXPECT_EQ(column(1, 1), "#");
    EXPECT_EQ(column(2, 1), "P");
    EXPECT_EQ(column(4, 1), "2");
    EXPECT_EQ(column(6, 5), "037.6");
    EXPECT_EQ(column(12, 5), "080.0");
    EXPECT_EQ(column(18, 5), "00420");
    EXPECT_EQ(column(24, 1), "H");
    EXPECT_EQ(column(25, 1), "1");
    EXPECT_EQ(column(27, 4), "4004");
}

// The line is "@", then the phase 1 seconds and set point, then the phase 2 seconds and set point;
// 110.300003051758 still rounds to one decimal, 110.3.
TEST(PhaseParametersMessage, LaysOutDurationsAndSetPoints) {
    const struct {
        PhaseParameters parameters;
        const char* expected;
    } cases[] = {
        {{8400, 110.0, 5400, 62.5}, "@08400 110.0 05400 062.5"},
        {{0, 0.0, 86399, 300.0}, "@00000 000.0 86399 300.0"},
        {{600, 110.300003051758, 30, 25.0}, "@00600 110.3 00030 025.0"},
    };
    for (const auto& c : cases) {
        const QByteArray text = DeviceMessages::phaseParameters(c.parameters);
        EXPECT_EQ(text, QByteArray(c.expected));
        EXPECT_EQ(text.size(), 24);
        EXPECT_EQ(text.mid(1, 5), QByteArray(c.expected).mid(1, 5)); // columns 2-6
    }
}

// fixedDecimal gives five characters with one decimal, and 25.25 rounds up to 025.3; -0.04 prints
// 000.0 with no sign, and a false flag, NaN or infinity all print "  nan".
TEST(FixedFields, DecimalsAndSeconds) {
    const struct {
        double value;
        bool valid;
        const char* expected;
    } decimals[] = {
        {25.3, true, "025.3"},
        {25.25, true, "025.3"},
        {0.0, true, "000.0"},
        {-0.04, true, "000.0"},
        {-12.5, true, "-12.5"},
        {999.94, true, "999.9"},
        {25.0, false, "  nan"},
        {std::numeric_limits<double>::quiet_NaN(), true, "  nan"},
        {std::numeric_limits<double>::infinity(), true, "  nan"},
    };
    for (const auto& c : decimals)
        EXPECT_EQ(DeviceMessages::fixedDecimal(c.value, c.valid), QByteArray(c.expected))
            << c.value;

    // fixedSeconds zero-pads to five digits and clamps to 0..99999, so 100000 gives 99999 and -1
    // gives 00000.
    const struct {
        int seconds;
        const char* expected;
    } seconds[] = {
        {0, "00000"}, {120, "00120"}, {99999, "99999"}, {100000, "99999"}, {-1, "00000"}};
    for (const auto& c : seconds)
        EXPECT_EQ(DeviceMessages::fixedSeconds(c.seconds), QByteArray(c.expected)) << c.seconds;
}

// The replies put ".", "$" or "PREP=" before the text, an empty text leaves only the prefix, and
// the non-ASCII è in "Caffè" comes out as "?".
TEST(Replies, CarryTheirPrefixes) {
    EXPECT_EQ(DeviceMessages::firmwareVersion(QStringLiteral("1.2.3")), QByteArray(".1.2.3"));
    EXPECT_EQ(DeviceMessages::firmwareVersion(QString()), QByteArray("."));
    EXPECT_EQ(DeviceMessages::deviceName(QStringLiteral("Reattore-Sim")),
              QByteArray("$Reattore-Sim"));
    EXPECT_EQ(DeviceMessages::preparation(QStringLiteral("Lotto7")), QByteArray("PREP=Lotto7"));
    EXPECT_EQ(DeviceMessages::preparation(QString()), QByteArray("PREP="));
    EXPECT_EQ(DeviceMessages::deviceName(QStringLiteral("Caffè")), QByteArray("$Caff?"));
}

// Members come out in key order, not in the initializer's order, which is volume, StirMax,
// StirMin, StirInc.
TEST(Replies, SettingsAreOneLineOfJsonWithIntegerMembers) {
    EXPECT_EQ(DeviceMessages::settings({55, 6040, 300, 5}),
              QByteArray(R"({"SoundVolume":55,"StirInc":5,"StirMax":6040,"StirMin":300})"));
}

// printable writes CR, LF, NUL and 0xff as \x with two lowercase hex digits; with a limit of 10 it
// keeps ten characters and adds "...".
TEST(Printable, EscapesAndCaps) {
    EXPECT_EQ(DeviceMessages::printable("RUN"), QStringLiteral("RUN"));
    EXPECT_EQ(DeviceMessages::printable(QByteArray("A\r\n\x00\xff", 5)),
              QStringLiteral("A\\x0d\\x0a\\x00\\xff"));
    EXPECT_EQ(DeviceMessages::printable(QByteArray(100, 'x'), 10), QStringLiteral("xxxxxxxxxx..."));
}

} // namespace
