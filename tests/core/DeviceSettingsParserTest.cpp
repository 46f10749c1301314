// The settings reply's parser: which members are read, and what a bad reply leaves behind.
#include "core/DeviceSettingsParser.h"

#include <gtest/gtest.h>

namespace {

// One row of the parser table: the reply text, the settings before parsing, the expected result
// and the settings expected afterwards.
struct ParseCase {
    const char* name;
    const char* text;
    TSettings before;
    bool result;
    TSettings after;
};

// Googletest prints a parameter through a PrintTo found by argument-dependent lookup; printing
// only the row's name keeps failure messages short.
void PrintTo(const ParseCase& row, std::ostream* out) {
    *out << row.name;
}

// The distinct values 10, 20, 30 and 40 make any member the parser overwrites show up in the
// comparison.
const TSettings kEarlier{QStringLiteral("Vecchio"), 10, 20, 30, 40};

// Arguments follow TSettings' member order (volume, max, min, inc); the default name is the one
// each row passes to the parser, which stores it.
TSettings With(qint32 volume, qint32 max, qint32 min, qint32 inc,
               const QString& name = QStringLiteral("Reattore-1")) {
    return TSettings{name, volume, max, min, inc};
}

class ParseDeviceSettingsRows : public ::testing::TestWithParam<ParseCase> {};

// Every row checks all five members, so a member changed by mistake fails even where the row is
// about another one. Members inside nested objects, arrays or strings are never read: in
// NestedValuesSkipped only the top-level StirMin, 3, is stored.
TEST_P(ParseDeviceSettingsRows, StoresTheIntegerMembersAndKeepsTheRest) {
    const ParseCase& row = GetParam();
    TSettings settings = row.before;
    // The result is false only for replies that are not a JSON object: array, lone number, lone
    // string, empty text. A cut-short object returns true but changes no member.
    EXPECT_EQ(
        ParseDeviceSettings(QString::fromUtf8(row.text), QStringLiteral("Reattore-1"), settings),
        row.result);
    EXPECT_EQ(settings.DeviceName, row.after.DeviceName);
    EXPECT_EQ(settings.SoundVolume, row.after.SoundVolume);
    EXPECT_EQ(settings.StirMax, row.after.StirMax);
    EXPECT_EQ(settings.StirMin, row.after.StirMin);
    EXPECT_EQ(settings.StirInc, row.after.StirInc);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseDeviceSettingsRows,
    ::testing::Values(
        ParseCase{"AllFour", R"({"SoundVolume":55,"StirMax":6040,"StirMin":300,"StirInc":5})",
                  TSettings{}, true, With(55, 6040, 300, 5)},
        ParseCase{"OnlyVolume", R"({"SoundVolume":5})", TSettings{}, true, With(5, 0, 0, 0)},
        ParseCase{"FractionRefusedStringRead", R"({"SoundVolume":50.5,"StirMax":"7000"})", kEarlier,
                  true, With(10, 7000, 30, 40)},
        ParseCase{"CutShortKeepsEverything", R"({"SoundVolume":55,"StirMax":60)", kEarlier, true,
                  With(10, 20, 30, 40)},
        ParseCase{"BracePlusGarbage", "{", kEarlier, true, With(10, 20, 30, 40)},
        ParseCase{"ArrayRefused", R"([{"SoundVolume":55}])", kEarlier, false, kEarlier},
        ParseCase{"LoneNumberRefused", "42", kEarlier, false, kEarlier},
        ParseCase{"LoneStringRefused", R"("x")", kEarlier, false, kEarlier},
        ParseCase{"EmptyRefused", "", kEarlier, false, kEarlier},
        ParseCase{
            "Int32Ends",
            R"({"SoundVolume":2147483647,"StirMax":-2147483648,"StirMin":"-2147483648","StirInc":"2147483647"})",
            kEarlier, true, With(2147483647, -2147483647 - 1, -2147483647 - 1, 2147483647)},
        ParseCase{
            "BeyondInt32",
            R"({"SoundVolume":2147483648,"StirMax":-2147483649,"StirMin":"2147483648","StirInc":1e300})",
            kEarlier, true, With(10, 20, 30, 40)},
        // Blanks around a number in a string are refused: the device writes none, and " 7000"
        // is more likely a cut or garbled reply than a value.
        ParseCase{"StringsWithBlanksOrOtherSigns",
                  R"({"SoundVolume":" 7000","StirMax":"7000 ","StirMin":"7 0","StirInc":"0x10"})",
                  kEarlier, true, With(10, 20, 30, 40)},
        ParseCase{"SignedStrings", R"({"SoundVolume":"+60","StirMax":"-5","StirMin":"0300"})",
                  kEarlier, true, With(60, -5, 300, 40)},
        ParseCase{"NotNumbers",
                  R"({"SoundVolume":true,"StirMax":null,"StirMin":"","StirInc":{"v":1}})", kEarlier,
                  true, With(10, 20, 30, 40)},
        ParseCase{"StringsWithFractionOrExponent",
                  R"({"SoundVolume":"50.0","StirMax":"7e3","StirMin":"5e1","StirInc":"7000.0"})",
                  kEarlier, true, With(10, 20, 30, 40)},
        ParseCase{"StringsOfIntegers", R"({"SoundVolume":"50","StirMax":"7000"})", kEarlier, true,
                  With(50, 7000, 30, 40)},
        // A whole number written with a fraction or an exponent is not an integer: the value's
        // text decides, not the number it reads as.
        ParseCase{"WholeNumberWithFraction",
                  R"({"SoundVolume":50.0,"StirMax":5e1,"StirMin":5E1,"StirInc":7e3})", kEarlier,
                  true, With(10, 20, 30, 40)},
        ParseCase{"FractionWithoutDigitsAfterThePoint", R"({"SoundVolume":1.,"StirInc":8})",
                  kEarlier, true, With(10, 20, 30, 8)},
        ParseCase{"FractionWithoutDigitsBeforeThePoint", R"({"SoundVolume":.5e1,"StirInc":8})",
                  kEarlier, true, With(10, 20, 30, 8)},
        ParseCase{"NegativeExponentAndZeroFraction",
                  R"({"SoundVolume":5e-0,"StirMax":-0.0,"StirMin":0e0,"StirInc":1E+1})", kEarlier,
                  true, With(10, 20, 30, 40)},
        ParseCase{"BlanksAroundTheValues",
                  "{ \"SoundVolume\" :\t55 ,\r\n\"StirMax\"\n:\"60\" , \"StirMin\": 5.0 }",
                  kEarlier, true, With(55, 60, 30, 40)},
        ParseCase{"EscapedNamesAndStrings",
                  R"({"Sound\u0056olume":"\u0037000","StirMax":"7\u002e0","Stir\"Min":1})",
                  kEarlier, true, With(7000, 20, 30, 40)},
        ParseCase{
            "NestedValuesSkipped",
            R"({"x":{"SoundVolume":1,"y":["}",{"StirMax":2}]},"StirMin":3,"z":"{\"StirInc\":4}"})",
            kEarlier, true, With(10, 20, 3, 40)},
        ParseCase{"NameWrittenTwiceTheLastCounts",
                  R"({"SoundVolume":5,"SoundVolume":6.0,"StirMax":7.0,"StirMax":8})", kEarlier,
                  true, With(10, 8, 30, 40)},
        ParseCase{"NamesMatchExactlyOthersIgnored",
                  R"({"soundvolume":1,"StirMAX":2,"DeviceName":"Altro","Extra":3,"StirInc":4})",
                  kEarlier, true, With(10, 20, 30, 4)},
        ParseCase{"NegativeZero", R"({"SoundVolume":-0})", kEarlier, true, With(0, 20, 30, 40)},
        ParseCase{"NegativeZeroString", R"({"SoundVolume":"-0"})", kEarlier, true,
                  With(0, 20, 30, 40)}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// An empty caller name still replaces the earlier one, while an empty object leaves every integer
// member as it was.
TEST(ParseDeviceSettings, NameComesFromTheCallerEvenWhenEmpty) {
    TSettings settings = kEarlier;
    EXPECT_TRUE(ParseDeviceSettings(QStringLiteral("{}"), QString(), settings));
    EXPECT_TRUE(settings.DeviceName.isEmpty());
    EXPECT_EQ(settings.SoundVolume, 10);
}

} // namespace
