/*
 * Checks SimCommandLine::parse: the defaults with no arguments, that every option lands in its
 * SimOptions field, that each bad value or unknown argument gives Action::Error with text naming
 * it, that names are capped, and that --help lists options, typed commands and device commands.
 * Every call goes through the local parse helper.
 */
#include "sim/SimCommandLine.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using Action = SimCommandLine::Action;

// SimCommandLine::parse takes the program name as its first argument, as in argv, so the helper
// adds one and tests pass only the options.
SimCommandLine::Result parse(QStringList arguments) {
    arguments.prepend(QStringLiteral("calidra-sim"));
    return SimCommandLine::parse(arguments);
}

// With no arguments, the device and console ports share 12807, debug uses 12810 and HTTP 80. No
// console address is set, so the device must learn one. Standard input is read and no malforming
// is on.
TEST(SimCommandLine, DefaultsAreTheRealDevice) {
    const auto result = parse({});
    ASSERT_EQ(result.action, Action::Run) << result.text.toStdString();
    const SimOptions& o = result.options;
    EXPECT_EQ(o.port, 12807);
    EXPECT_EQ(o.consolePort, 12807);
    EXPECT_EQ(o.debugPort, 12810);
    EXPECT_EQ(o.httpPort, 80);
    EXPECT_TRUE(o.consoleAddress.isNull());
    EXPECT_EQ(o.name, QStringLiteral("Reattore-Sim"));
    EXPECT_DOUBLE_EQ(o.rate, 4.0);
    EXPECT_DOUBLE_EQ(o.timeScale, 1.0);
    EXPECT_TRUE(o.readStdin);
    EXPECT_EQ(o.malform, FaultInjector::Malform::None);
}

// One argument per option, each with a non-default value, so a value read into the wrong field
// shows up. --bind and --console-address both give the local host, compared as
// QHostAddress::LocalHost.
TEST(SimCommandLine, ReadsEveryOption) {
    const auto result = parse({
        QStringLiteral("--port=12817"),
        QStringLiteral("--bind=127.0.0.1"),
        QStringLiteral("--console-address=127.0.0.1"),
        QStringLiteral("--console-port=12807"),
        QStringLiteral("--debug-port=12820"),
        QStringLiteral("--http-port=8080"),
        QStringLiteral("--name=Banco 3"),
        QStringLiteral("--firmware=2.0.1"),
        QStringLiteral("--rate=10"),
        QStringLiteral("--time-scale=60"),
        QStringLiteral("--seed=99"),
        QStringLiteral("--noise=0.2"),
        QStringLiteral("--reboot-seconds=1"),
        QStringLiteral("--silence=5"),
        QStringLiteral("--alarm=0x4004"),
        QStringLiteral("--nan"),
        QStringLiteral("--malformed=phase"),
        QStringLiteral("--malformed-percent=30"),
        QStringLiteral("--loss=10"),
        QStringLiteral("--duplicate=20"),
        QStringLiteral("--flood=500"),
        QStringLiteral("--no-stdin"),
        QStringLiteral("--verbose"),
    });
    ASSERT_EQ(result.action, Action::Run) << result.text.toStdString();
    const SimOptions& o = result.options;
    EXPECT_EQ(o.port, 12817);
    EXPECT_EQ(o.bindAddress, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(o.consoleAddress, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(o.debugPort, 12820);
    EXPECT_EQ(o.httpPort, 8080);
    EXPECT_EQ(o.name, QStringLiteral("Banco 3"));
    EXPECT_EQ(o.firmware, QStringLiteral("2.0.1"));
    EXPECT_DOUBLE_EQ(o.rate, 10.0);
    EXPECT_DOUBLE_EQ(o.timeScale, 60.0);
    EXPECT_EQ(o.seed, 99u);
    EXPECT_DOUBLE_EQ(o.noise, 0.2);
    EXPECT_EQ(o.rebootSeconds, 1);
    EXPECT_EQ(o.silenceSeconds, 5);
    EXPECT_EQ(o.alarmBits, 0x4004);
    EXPECT_TRUE(o.nan);
    EXPECT_EQ(o.malform, FaultInjector::Malform::Phase);
    EXPECT_EQ(o.malformPercent, 30);
    EXPECT_EQ(o.lossPercent, 10);
    EXPECT_EQ(o.duplicatePercent, 20);
    EXPECT_EQ(o.floodPerSecond, 500);
    EXPECT_FALSE(o.readStdin);
    EXPECT_TRUE(o.verbose);
}

// Each bad argument must fail alone and the error text must name it. Port 70000 is above 16 bits,
// console port 0 is refused, a host name is refused where an address is wanted, and "::1" is
// refused for --bind. A negative rate or seed, a zero time scale, loss above 100, non-numeric
// alarm and flood, an unknown kind, an unknown option and a bare word are all rejected.
TEST(SimCommandLine, RejectsBadValuesNamingTheOption) {
    const struct {
        const char* argument;
        const char* named;
    } cases[] = {
        {"--port=70000", "port"},
        {"--console-port=0", "console-port"},
        {"--console-address=reactor.local", "console-address"},
        {"--bind=::1", "bind"},
        {"--rate=-1", "rate"},
        {"--time-scale=0", "time-scale"},
        {"--seed=-3", "seed"},
        {"--loss=101", "loss"},
        {"--alarm=loud", "alarm"},
        {"--malformed=odd", "malformed"},
        {"--flood=many", "flood"},
        {"--no-such-option", "no-such-option"},
        {"stray", "stray"},
    };
    for (const auto& c : cases) {
        const auto result = parse({QString::fromLatin1(c.argument)});
        EXPECT_EQ(result.action, Action::Error) << c.argument;
        EXPECT_TRUE(result.text.contains(QString::fromLatin1(c.named)))
            << result.text.toStdString();
    }
}

// A 200-character name is cut to 64 rather than rejected.
TEST(SimCommandLine, CapsNames) {
    const auto result = parse({QStringLiteral("--name=") + QString(200, QLatin1Char('n'))});
    EXPECT_EQ(result.options.name.size(), 64);
}

// The help text must mention every option above, the operator commands typed on standard input and
// the console commands the device understands.
TEST(SimCommandLine, HelpDocumentsOptionsTypedCommandsAndBehaviour) {
    const auto result = parse({QStringLiteral("--help")});
    ASSERT_EQ(result.action, Action::Help);
    for (const char* word : {"--port",
                             "--bind",
                             "--console-address",
                             "--console-port",
                             "--debug-port",
                             "--http-port",
                             "--name",
                             "--firmware",
                             "--rate",
                             "--time-scale",
                             "--seed",
                             "--noise",
                             "--reboot-seconds",
                             "--silence",
                             "--alarm",
                             "--nan",
                             "--malformed",
                             "--malformed-percent",
                             "--loss",
                             "--duplicate",
                             "--flood",
                             "--no-stdin",
                             "--verbose",
                             "silence <seconds>",
                             "alarm set",
                             "malformed <kind>",
                             "flood <n>",
                             "STAIP=*",
                             "P?",
                             "REBOOT",
                             "OTA",
                             "CLEARERROR",
                             "FASE"})
        EXPECT_TRUE(result.text.contains(QString::fromLatin1(word))) << word;
}

} // namespace
