/*
 * Feeds typed operator lines to OperatorCommand::parse and checks every field of the result, using
 * a table of accepted lines and a list of mistakes that must come back Invalid with an error.
 */
#include "sim/OperatorCommand.h"

#include "QtPrinters.h"
#include "tests/support/CaseNames.h"

#include <gtest/gtest.h>

namespace {

using Kind = OperatorCommand::Kind;
using Malform = FaultInjector::Malform;

// The defaults are what parse leaves in fields a command does not use, so a case lists only what
// it sets; bits stays 0xffff without a mask.
struct Typed {
    const char* line;
    Kind kind;
    int number = 0;
    quint16 bits = 0xffff;
    bool on = false;
    Malform malform = Malform::None;
    const char* text = "";
};

// Readable in a failure.
void PrintTo(const Typed& c, std::ostream* out) {
    *out << '"' << c.line << '"';
}

class TypedCommand : public ::testing::TestWithParam<Typed> {};

TEST_P(TypedCommand, Parses) {
    const Typed& c = GetParam();
    const OperatorCommand command = OperatorCommand::parse(QString::fromLatin1(c.line));
    EXPECT_EQ(command.kind, c.kind) << c.line << ": " << command.error.toStdString();
    EXPECT_EQ(command.number, c.number);
    EXPECT_EQ(command.bits, c.bits);
    EXPECT_EQ(command.on, c.on);
    EXPECT_EQ(command.malform, c.malform);
    EXPECT_EQ(command.text, QString::fromLatin1(c.text));
}

// Case and extra spaces are ignored; masks are read as hex with or without 0x or by name (hot
// 0x0004, heater 0x0040, sensor 0x8000), estop is AlarmSet 0x4000, and "alarm clear" without a
// mask keeps 0xffff. The malformed percentage defaults to 100, even for "off".
INSTANTIATE_TEST_SUITE_P(
    Lines, TypedCommand,
    ::testing::Values(
        Typed{"", Kind::Empty}, Typed{"   ", Kind::Empty}, Typed{"help", Kind::Help},
        Typed{"status", Kind::Status}, Typed{"QUIT", Kind::Quit}, Typed{"reboot", Kind::Reboot},
        Typed{"silence 30", Kind::Silence, 30}, Typed{"silence 0", Kind::Silence, 0},
        Typed{"alarm set 0x4000", Kind::AlarmSet, 0, 0x4000},
        Typed{"alarm set 0040", Kind::AlarmSet, 0, 0x0040},
        Typed{"alarm set hot", Kind::AlarmSet, 0, 0x0004},
        Typed{"alarm set sensor", Kind::AlarmSet, 0, 0x8000},
        Typed{"alarm clear heater", Kind::AlarmClear, 0, 0x0040},
        Typed{"alarm clear", Kind::AlarmClear}, Typed{"estop", Kind::AlarmSet, 0, 0x4000},
        Typed{"nan on", Kind::Nan, 0, 0xffff, true}, Typed{"nan off", Kind::Nan},
        Typed{"malformed short", Kind::Malformed, 100, 0xffff, false, Malform::Short},
        Typed{"malformed phase 25", Kind::Malformed, 25, 0xffff, false, Malform::Phase},
        Typed{"malformed hex", Kind::Malformed, 100, 0xffff, false, Malform::Hex},
        Typed{"malformed off", Kind::Malformed, 100}, Typed{"loss 10", Kind::Loss, 10},
        Typed{"dup 5", Kind::Duplicate, 5}, Typed{"duplicate 100", Kind::Duplicate, 100},
        Typed{"flood 1000", Kind::Flood, 1000}, Typed{"  loss   7  ", Kind::Loss, 7},
        Typed{"send #R 1 ABC", Kind::Send, 0, 0xffff, false, Malform::None, "#R 1 ABC"}),
    TestSupport::NumberedBy<&Typed::line>());

// Each line breaks one rule: an unknown word, a missing, extra or non-numeric argument, a negative
// value, a percentage over 100, a mask wider than 16 bits or an unknown alarm name.
TEST(TypedCommand, RejectsMistakesWithAReason) {
    const char* mistakes[] = {
        "frobnicate",
        "silence",
        "silence -1",
        "silence x",
        "silence 1 2",
        "loss 101",
        "loss",
        "dup -5",
        "flood lots",
        "alarm",
        "alarm set",
        "alarm set 1234567",
        "alarm set zz",
        "alarm toggle 4",
        "nan",
        "nan maybe",
        "malformed",
        "malformed odd",
        "malformed hex 200",
        "noise -1",
        "noise many",
        "send",
    };
    for (const char* line : mistakes) {
        const OperatorCommand command = OperatorCommand::parse(QString::fromLatin1(line));
        EXPECT_EQ(command.kind, Kind::Invalid) << line;
        EXPECT_FALSE(command.error.isEmpty()) << line;
    }
}

// The fraction lands in value, not in the integer number.
TEST(TypedCommand, NoiseTakesDegrees) {
    const OperatorCommand command = OperatorCommand::parse(QStringLiteral("noise 0.25"));
    ASSERT_EQ(command.kind, Kind::Noise);
    EXPECT_DOUBLE_EQ(command.value, 0.25);
}

TEST(TypedCommand, HelpListsEveryCommand) {
    const QString help = OperatorCommand::helpText();
    for (const char* word :
         {"help", "status", "silence", "alarm set", "alarm clear", "estop", "nan", "malformed",
          "loss", "dup", "flood", "noise", "reboot", "send", "quit"})
        EXPECT_TRUE(help.contains(QString::fromLatin1(word))) << word;
}

} // namespace
