// The protocol's conversion and time helpers, as tables of exact inputs and
// outputs.
#include "core/Conversions.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// The tables hold UTF-8 byte strings. Decoding them lets the non-ASCII rows reach the functions as
// single Unicode characters.
QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The message of the ConversionError that call raises, or a marker when it raises none.
std::string ConversionMessage(const std::function<void()>& call) {
    // Only ConversionError is caught; any other exception still fails the test. When the call
    // throws nothing, the marker string makes that show up as a mismatch.
    try {
        call();
    } catch (const ConversionError& error) {
        return error.message().toStdString();
    }
    return "<no ConversionError>";
}

// Spaces are skipped but a tab is not. Digits are read until the first non-digit, and "$" or "0x"
// switch to hex. A minus sign survives only when the number runs to the end of the text ("-12" is
// -12, "-12x" and "-12 " are 12). Reading stops before the digit that would overflow. So
// "99999999999" keeps nine digits, "2147483648" keeps 214748364, and "$FFFFFFFF" keeps seven hex
// digits, 0x0FFFFFFF.
TEST(ConversionsTest, ParseSecondsIsLenient) {
    const struct {
        const char* text;
        qint32 expected;
    } rows[] = {
        {"00120", 120},
        {"  00120", 120},
        {"12a34", 12},
        {"", 0},
        {"08400", 8400},
        {"-12", -12},
        {"-12x", 12},
        {"+7", 7},
        {"12 ", 12},
        {"-12 ", 12},
        {"abc", 0},
        {"   ", 0},
        {"-", 0},
        {"\t5", 0},
        {"$1F", 31},
        {"0x1f", 31},
        {"0X1F", 31},
        {"-$10", -16},
        {"0x1g", 1},
        {"$", 0},
        {"0x", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"99999999999", 999999999}, // stops before the digit that would leave the range
        {"2147483648", 214748364},
        {"$7FFFFFFF", INT_MAX},
        {"$FFFFFFFF", 0x0FFFFFFF},
        {"1\xc3\xa9", 1}, // a non-ASCII character ends the digits
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ParseSeconds(Q(row.text)), row.expected);
    }
}

// Both separators are read ("25,3" and "25.3"), since dots become commas first. That is why
// "1,000.5" fails: it becomes "1,000,5", with two separators. Every failure gives 0, including an
// empty text, leading tabs, hex, NaN, infinity and values beyond the float range ("3.4028236e38",
// "1e39").
TEST(ConversionsTest, ParseDecimalReadsItalianFormatAfterDotToComma) {
    const struct {
        const char* text;
        float expected;
    } rows[] = {
        {"025.3", 25.3f},
        {"110.0", 110.0f},
        {" 25.3 ", 25.3f},
        {"25,3", 25.3f},
        {"-12.5", -12.5f},
        {"+7", 7.0f},
        {"1.5e2", 150.0f},
        {"1.5E-2", 0.015f},
        {"2e+3", 2000.0f},
        {" -1E1 ", -10.0f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"3.4028235e38", FLT_MAX},
        {"-3.4028235e38", -FLT_MAX},
        // Failures: all 0.
        {"1.2.3", 0.0f},
        {"", 0.0f},
        {"   ", 0.0f},
        {".", 0.0f},
        {"-", 0.0f},
        {"e5", 0.0f},
        {"1e", 0.0f},
        {"1e+", 0.0f},
        {"1e2.5", 0.0f},
        {"nan", 0.0f},
        {"  nan", 0.0f},
        {"inf", 0.0f},
        {"12a", 0.0f},
        {"1 2", 0.0f},
        {"--1", 0.0f},
        {"0x10", 0.0f},
        {"1,000.5", 0.0f},
        {"\t5", 0.0f},
        {"1e39", 0.0f},
        {"-1e39", 0.0f},
        {"3.4028236e38", 0.0f},
        {"1e999999", 0.0f},
        {"1e-999999", 0.0f},
        {"\xd9\xa3", 0.0f}, // ARABIC-INDIC DIGIT THREE is not a digit here
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ParseDecimal(Q(row.text)), row.expected);
    }
    // "-0.0" comes back as positive zero, with no sign bit.
    EXPECT_FALSE(std::signbit(ParseDecimal(Q("-0.0"))));
}

// The text is read as a 32-bit two's complement value, so "80000000" is INT_MIN and "FFFFFFFF" is
// -1.
TEST(ConversionsTest, HexToIntAcceptsOneToEightHexDigits) {
    const struct {
        const char* text;
        qint32 expected;
    } rows[] = {
        {"00C0", 192},    {"00c0", 192},         {"1F", 31},
        {"0", 0},         {"7FFFFFFF", INT_MAX}, {"80000000", INT_MIN},
        {"FFFFFFFF", -1}, {"ffffffff", -1},      {"00000000", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(HexToInt(Q(row.text)), row.expected);
    }
}

// The message puts a '$' before the text, so the empty text shows as '$'. Nine digits, spaces,
// signs and any prefix are all refused.
TEST(ConversionsTest, HexToIntRejectsAnythingElseWithTheDollarMessage) {
    const struct {
        const char* text;
        const char* message;
    } rows[] = {
        {"", "'$' is not a valid integer value"},
        {"00G0", "'$00G0' is not a valid integer value"},
        {"123456789", "'$123456789' is not a valid integer value"},
        {" 1F", "'$ 1F' is not a valid integer value"},
        {"1F ", "'$1F ' is not a valid integer value"},
        {"-1", "'$-1' is not a valid integer value"},
        {"$1F", "'$$1F' is not a valid integer value"},
        {"0x1F", "'$0x1F' is not a valid integer value"},
        {"%1", "'$%1' is not a valid integer value"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ConversionMessage([&] { HexToInt(Q(row.text)); }), row.message);
    }
}

TEST(ConversionsTest, DotToCommaReplacesEveryPoint) {
    EXPECT_EQ(DotToComma(Q("1.2.3")), Q("1,2,3"));
    EXPECT_EQ(DotToComma(Q("a,b.c")), Q("a,b,c"));
    EXPECT_EQ(DotToComma(QString()), QString());
}

// The whole text must be an optional sign followed by ASCII digits within qint32. On failure
// TryParseInteger leaves its output untouched: 42 goes in and 42 must come out.
TEST(ConversionsTest, ParseIntegerIsStrictDecimal) {
    const struct {
        const char* text;
        qint32 expected;
    } good[] = {
        {"0", 0},
        {"3", 3},
        {"-5", -5},
        {"+5", 5},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
    };
    for (const auto& row : good) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ParseInteger(Q(row.text)), row.expected);
        qint32 value = 42;
        EXPECT_TRUE(TryParseInteger(Q(row.text), value));
        EXPECT_EQ(value, row.expected);
    }

    const char* bad[] = {"x",   "",           " ",           "-",           "+",
                         " 1",  "1 ",         "1.0",         "1,0",         "$1F",
                         "0x1", "2147483648", "-2147483649", "99999999999", "\xd9\xa3"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ConversionMessage([&] { ParseInteger(Q(text)); }),
                  "'" + Q(text).toStdString() + "' is not a valid integer value for Integer type");
        qint32 value = 42;
        EXPECT_FALSE(TryParseInteger(Q(text), value));
        EXPECT_EQ(value, 42);
    }
    EXPECT_EQ(ConversionMessage([] { ParseInteger(Q("x")); }),
              "'x' is not a valid integer value for Integer type");
}

// The valid range is 0 to 86399 seconds. For example, 3725 is 1 h 2 min 5 s, which gives
// "01:02:05". Both functions throw the same message outside that range.
TEST(ConversionsTest, SecondsToTimeAndText) {
    const struct {
        qint32 seconds;
        const char* text;
    } rows[] = {
        {0, "00:00:00"},    {59, "00:00:59"},   {60, "00:01:00"},   {3599, "00:59:59"},
        {3600, "01:00:00"}, {3725, "01:02:05"}, {8400, "02:20:00"}, {86399, "23:59:59"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(Seconds2Text(row.seconds).toStdString(), row.text);
        const TTime time = Seconds2Time(row.seconds);
        EXPECT_EQ(time.msec(), 0);
        EXPECT_EQ(time.msecsSinceStartOfDay(), row.seconds * 1000);
    }

    for (const qint32 seconds : {-1, 86400, 90000, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(ConversionMessage([&] { Seconds2Time(seconds); }),
                  "Invalid argument to time encode");
        EXPECT_EQ(ConversionMessage([&] { Seconds2Text(seconds); }),
                  "Invalid argument to time encode");
    }
}

// The text is the seconds since midnight padded to five digits: 02:20:00 is 8400 s, which gives
// "08400".
TEST(ConversionsTest, Time2SecondsTextGivesFiveDigits) {
    EXPECT_EQ(Time2SecondsText(TTime(2, 20, 0)), Q("08400"));
    EXPECT_EQ(Time2SecondsText(TTime(23, 59, 59)), Q("86399"));
    EXPECT_EQ(Time2SecondsText(TTime(0, 0, 0)), Q("00000"));
    EXPECT_EQ(Time2SecondsText(TTime(0, 0, 1, 999)), Q("00001")); // milliseconds dropped
    EXPECT_EQ(Time2SecondsText(TTime()), Q("00000"));             // invalid counts as 00:00:00

    // Round trip over the whole day: what the console sends is what the device sends back.
    for (qint32 seconds = 0; seconds < 86400; ++seconds) {
        // ASSERT stops at the first second that breaks the round trip, instead of reporting
        // thousands of failures.
        const QString wire = Time2SecondsText(Seconds2Time(seconds));
        ASSERT_EQ(wire, Completa(seconds, 5)) << seconds;
        ASSERT_EQ(ParseSeconds(wire), seconds) << seconds;
    }
}

// Completa pads on the left with zeros up to the width and gives an empty text when the input is
// longer. So Completa(0, 0) is empty because "0" has one character, and -5 is padded as the text
// "-5".
TEST(ConversionsTest, CompletaPadsWithZerosOrGivesEmpty) {
    EXPECT_EQ(Completa(120, 5), Q("00120"));
    EXPECT_EQ(Completa(0, 5), Q("00000"));
    EXPECT_EQ(Completa(99999, 5), Q("99999"));
    EXPECT_EQ(Completa(123456, 5), QString());
    EXPECT_EQ(Completa(-5, 5), Q("000-5")); // the rule, applied to the decimal text
    EXPECT_EQ(Completa(0, 0), QString());
    EXPECT_EQ(Completa(Q("abcde"), 5), Q("abcde"));
    EXPECT_EQ(Completa(Q("abcdef"), 5), QString());
    EXPECT_EQ(Completa(Q("7"), 3), Q("007"));
    EXPECT_EQ(Completa(QString(), 3), Q("000"));
    EXPECT_EQ(Completa(QString(), 0), QString());
}

// The output uses at most 15 significant digits, a comma separator and no trailing zeros. Exponent
// form starts below 1E-5 and from 1E15. Widening 110.3f to double shows its float error:
// "110,300003051758". Minus zero prints as "0".
TEST(ConversionsTest, FormatSetPointIsTheGeneralFormat) {
    const struct {
        double value;
        const char* text;
    } rows[] = {
        {110.0, "110"},
        {62.5, "62,5"},
        {static_cast<double>(110.3f), "110,300003051758"},
        {static_cast<double>(25.3f), "25,2999992370605"},
        {0.0, "0"},
        {-0.0, "0"},
        {-12.25, "-12,25"},
        {0.1, "0,1"},
        {0.1 + 0.2, "0,3"}, // rounded to 15 significant digits
        {1.0 / 3.0, "0,333333333333333"},
        {2.0 / 3.0, "0,666666666666667"},
        {100000.0, "100000"},
        {0.00001, "0,00001"},
        {0.0000123, "0,0000123"},
        {0.000001, "1E-6"},
        {0.0000015, "1,5E-6"},
        {-0.0000015, "-1,5E-6"},
        {123456789012345.0, "123456789012345"},
        {-123456789012345.0, "-123456789012345"},
        {1e15, "1E15"},
        {999999999999999.9, "1E15"}, // rounding adds the sixteenth integer digit
        {1234567890123456.0, "1,23456789012346E15"},
        {1e20, "1E20"},
        {1e100, "1E100"},
        {1.5e-300, "1,5E-300"},
        {DBL_MAX, "1,79769313486232E308"},
        {-DBL_MIN, "-2,2250738585072E-308"},
        {std::nan(""), "NAN"},
        {HUGE_VAL, "INF"},
        {-HUGE_VAL, "-INF"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(FormatSetPoint(row.value).toStdString(), row.text);
    }
}

// Fifteen significant digits are more than the nine a float needs, so the text parses back to the
// same float.
TEST(ConversionsTest, FormatSetPointAndParseDecimalAgreeOnEditorValues) {
    // A set point the console sends reads back as the same single-precision value.
    for (const float value : {0.0f, 25.0f, 62.5f, 110.3f, -12.25f, 0.1f, 299.9f, 1e-3f}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(ParseDecimal(FormatSetPoint(value)), value);
    }
}

// Each byte becomes one character. Bytes 0 to 127 keep their value, NUL included, and every higher
// byte becomes U+FFFD. The explicit length of 7 keeps the leading NUL in the array.
TEST(ConversionsTest, DecodeAsciiMapsHighBytesToReplacementCharacter) {
    const QByteArray bytes("\x00"
                           "A\x7f\x80\xff\r\n",
                           7);
    const QString text = DecodeAscii(bytes);
    ASSERT_EQ(text.size(), 7);
    EXPECT_EQ(text[0].unicode(), 0);
    EXPECT_EQ(text[1].unicode(), u'A');
    EXPECT_EQ(text[2].unicode(), 127);
    EXPECT_EQ(text[3].unicode(), 0xFFFD);
    EXPECT_EQ(text[4].unicode(), 0xFFFD);
    EXPECT_EQ(text.right(2), Q("\r\n")); // a line end is part of the text
    EXPECT_EQ(DecodeAscii(QByteArray()), QString());
}

// Characters 128 and 255 already become '?'. A character outside the BMP gives a single '?', not
// one per surrogate half, and a lone surrogate also gives '?'.
TEST(ConversionsTest, EncodeAsciiMapsEveryOtherCharacterToQuestionMark) {
    QString text;
    text.append(QChar(u'\0'))
        .append(u'A')
        .append(QChar(char16_t(127)))
        .append(QChar(char16_t(128)))
        .append(QChar(char16_t(255)));
    EXPECT_EQ(EncodeAscii(text), QByteArray("\x00"
                                            "A\x7f??",
                                            5));
    EXPECT_EQ(EncodeAscii(Q("PREP=Caff\xc3\xa8 \xe2\x82\xac\xe6\x97\xa5\xe6\x9c\xac")), // è € 日本
              QByteArray("PREP=Caff? ???"));
    EXPECT_EQ(EncodeAscii(Q("\xf0\x9f\x94\xa5!")),
              QByteArray("?!")); // one character outside the BMP
    EXPECT_EQ(EncodeAscii(QString(QChar(char16_t(0xD800)))), QByteArray("?")); // a lone surrogate
    EXPECT_EQ(EncodeAscii(QString()), QByteArray());

    // One byte <-> one character: the 7-bit half survives a round trip, the other half does not.
    for (int byte = 0; byte < 256; ++byte) {
        // A byte of 128 or more decodes to U+FFFD, which encodes back as '?', so only bytes below
        // 128 survive the round trip.
        const QByteArray one(1, static_cast<char>(byte));
        EXPECT_EQ(EncodeAscii(DecodeAscii(one)), byte < 128 ? one : QByteArray("?")) << byte;
    }
}

} // namespace
