/*
 * Tests how device command datagrams are parsed into a DeviceCommand, kind plus phase, set point,
 * integer, name or address, and how decimals are read. A table of accepted texts checks every
 * field of each result, and its defaults stand for "not set". Lists of bad inputs, an oversized
 * datagram and 2000 seeded random byte strings check that every rejection is Kind::Invalid with a
 * non-empty reason. A separate table checks parseDecimal alone, with comma or point as the decimal
 * mark.
 */
#include "sim/DeviceCommand.h"

#include "QtPrinters.h"
#include "tests/support/CaseNames.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using Kind = DeviceCommand::Kind;

// One accepted text and the fields its parse must give; fields left out keep their defaults, which
// the test compares too.
struct Accepted {
    const char* text;
    Kind kind;
    int phase = 0;
    double setPoint = 0.0;
    qint32 integer = 0;
    const char* name = "";
    // An empty address must match the result's address printed as text, so a command with no
    // address has to print as an empty string.
    const char* address = "";
};

// Readable in a failure.
void PrintTo(const Accepted& c, std::ostream* out) {
    *out << c.text;
}

class AcceptedCommand : public ::testing::TestWithParam<Accepted> {};

// The kind check also prints the parser's error, so a text that was rejected shows why.
TEST_P(AcceptedCommand, ParsesKindAndValue) {
    const Accepted& c = GetParam();
    const DeviceCommand command = DeviceCommand::parse(QByteArray(c.text));
    EXPECT_EQ(command.kind, c.kind) << c.text << ": " << command.error.toStdString();
    EXPECT_EQ(command.phase, c.phase);
    EXPECT_DOUBLE_EQ(command.setPoint, c.setPoint);
    EXPECT_EQ(command.integer, c.integer);
    EXPECT_EQ(command.text, QString::fromLatin1(c.name));
    EXPECT_EQ(command.address.toString(), QString::fromLatin1(c.address));
}

// The table marks the edges: set points 0 and 300 are accepted and the rejected list has -1 and
// 300,1; D2=86399 is accepted and D1=86400 is not; STIRMAX=2147483647 is accepted and
// VOL=2147483648 is not.
INSTANTIATE_TEST_SUITE_P(
    Protocol, AcceptedCommand,
    ::testing::Values(
        Accepted{"RUN", Kind::Run}, Accepted{"PAUSE", Kind::Pause}, Accepted{"STOP", Kind::Stop},
        Accepted{"FASE=1", Kind::SelectPhase, 1}, Accepted{"FASE=2", Kind::SelectPhase, 2},
        Accepted{"SPT1=110", Kind::SetPoint, 1, 110.0},
        Accepted{"SPT1=62,5", Kind::SetPoint, 1, 62.5},
        Accepted{"SPT2=62.5", Kind::SetPoint, 2, 62.5},
        Accepted{"SPT1=110,300003051758", Kind::SetPoint, 1, 110.300003051758},
        Accepted{"SPT2=0", Kind::SetPoint, 2, 0.0}, Accepted{"SPT2=300", Kind::SetPoint, 2, 300.0},
        Accepted{"SPT1=1,5E1", Kind::SetPoint, 1, 15.0},
        Accepted{"D1=08400", Kind::Duration, 1, 0.0, 8400},
        Accepted{"D2=00000", Kind::Duration, 2, 0.0, 0},
        Accepted{"D2=86399", Kind::Duration, 2, 0.0, 86399},
        Accepted{"D1=7", Kind::Duration, 1, 0.0, 7},
        Accepted{"VOL=60", Kind::SoundVolume, 0, 0.0, 60},
        Accepted{"STIRMAX=6000", Kind::StirMax, 0, 0.0, 6000},
        Accepted{"STIRMIN=300", Kind::StirMin, 0, 0.0, 300},
        Accepted{"STIRINC=5", Kind::StirInc, 0, 0.0, 5},
        Accepted{"VOL=-1", Kind::SoundVolume, 0, 0.0, -1},
        Accepted{"STIRMAX=2147483647", Kind::StirMax, 0, 0.0, 2147483647},
        Accepted{"CLEARERROR", Kind::ClearError}, Accepted{"FAN=1000", Kind::Fan, 0, 0.0, 1000},
        Accepted{"FAN=100", Kind::Fan, 0, 0.0, 100}, Accepted{"REBOOT", Kind::Reboot},
        Accepted{"OTA", Kind::Ota}, Accepted{"P?", Kind::Query}, Accepted{"WHO", Kind::Who},
        Accepted{"JSON", Kind::Json}, Accepted{"PREP=Lotto7", Kind::Prepare, 0, 0.0, 0, "Lotto7"},
        Accepted{"PREP=", Kind::Prepare}, Accepted{"PREP=a=b c", Kind::Prepare, 0, 0.0, 0, "a=b c"},
        Accepted{"STAIP=*", Kind::ConsoleAddress}, Accepted{"DBGIP=*", Kind::DebugAddress},
        Accepted{"OTA=*", Kind::OtaAddress},
        Accepted{"STAIP=192.168.1.20", Kind::ConsoleAddress, 0, 0.0, 0, "", "192.168.1.20"},
        Accepted{"DBGIP=10.0.0.2", Kind::DebugAddress, 0, 0.0, 0, "", "10.0.0.2"},
        // Typed by hand: any case, a trailing line end.
        Accepted{"run\r\n", Kind::Run}, Accepted{"who\n", Kind::Who},
        Accepted{"fase=2", Kind::SelectPhase, 2}),
    TestSupport::NumberedBy<&Accepted::text>());

// A 200-letter name is not rejected; it is cut to kMaxNameLength letters.
TEST(DeviceCommand, CutsALongPreparationName) {
    const DeviceCommand command = DeviceCommand::parse("PREP=" + QByteArray(200, 'n'));
    ASSERT_EQ(command.kind, Kind::Prepare);
    EXPECT_EQ(command.text, QString(DeviceCommand::kMaxNameLength, QLatin1Char('n')));
}

TEST(DeviceCommand, RejectsGarbageWithAReason) {
    const QByteArray garbage[] = {
        "",
        "\r\n",
        "RUNX",
        "RUN=1",
        " RUN",
        "FASE=3",
        "FASE=",
        "FASE=1.0",
        "SPT1=",
        "SPT1=abc",
        "SPT1=1,2,3",
        "SPT1=62,5x",
        "SPT1=-1",
        "SPT1=300,1",
        "SPT1=1e400",
        "SPT1=,",
        "SPT1=1e",
        "SPT3=50",
        "D1=",
        "D1=123456",
        "D1=86400",
        "D1=-5",
        "D1=1 2",
        "D1=12a",
        "VOL=",
        "VOL=5.5",
        "VOL=abc",
        "VOL=2147483648",
        "STIRMIN=--1",
        "FAN=",
        "STAIP=",
        "STAIP=host",
        "DBGIP=1.2.3.4.5",
        "OTA=::1",
        "P",
        "WHO?",
        "=",
        "=RUN",
        "\x80RUN",
        QByteArray("R\0N", 3),
        "\xff\xfe",
    };
    // Each rejection must carry a reason as well as Kind::Invalid.
    for (const QByteArray& text : garbage) {
        const DeviceCommand command = DeviceCommand::parse(text);
        EXPECT_EQ(command.kind, Kind::Invalid) << text.toStdString();
        EXPECT_FALSE(command.error.isEmpty()) << text.toStdString();
    }
    // A datagram one byte over kMaxDatagram is rejected whatever it holds.
    EXPECT_EQ(DeviceCommand::parse(QByteArray(DeviceCommand::kMaxDatagram + 1, 'A')).kind,
              Kind::Invalid);
}

TEST(DeviceCommand, SurvivesRandomBytes) {
    // A fixed seed makes every run try the same byte strings, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes(static_cast<int>(random() % 40), '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(random());
        // Odd rounds get a prefix, SPT1= when round % 4 is 1 and D2= when it is 3, so half the
        // strings reach the value parsers past the keyword.
        if (round % 2)
            bytes.prepend(round % 4 == 1 ? "SPT1=" : "D2=");
        const DeviceCommand command = DeviceCommand::parse(bytes);
        // Accepted results are not checked; the test asks only that parsing returns and that any
        // rejection gives a reason.
        if (command.kind == Kind::Invalid) {
            EXPECT_FALSE(command.error.isEmpty());
        }
    }
}

TEST(DeviceCommand, DecimalsTakeCommaOrPoint) {
    const struct {
        const char* text;
        // An empty optional means the text must be rejected.
        std::optional<double> value;
    } cases[] = {
        {"62,5", 62.5}, {"62.5", 62.5}, {"110", 110.0}, {"-3,25", -3.25}, {"+4", 4.0},
        {",5", 0.5},    {"5,", 5.0},    {"1E-6", 1e-6}, {"", {}},         {"1,2.3", {}},
        {" 5", {}},     {"5 ", {}},     {"0x10", {}},   {"nan", {}},      {"inf", {}},
    };
    // Signs, a bare leading or trailing mark and exponents are read, while spaces, hex, nan, inf
    // and two marks are refused.
    for (const auto& c : cases)
        EXPECT_EQ(DeviceCommand::parseDecimal(QString::fromLatin1(c.text)), c.value) << c.text;
}

} // namespace
