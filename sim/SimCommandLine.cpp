/*
 * Turns the command-line arguments into SimOptions, or into a help, version or error result.
 * QCommandLineParser handles the syntax and supplies defaults taken from a default-constructed
 * SimOptions. A Reader then converts each value and checks its range, keeping only the first
 * failure. parse reports that failure as an Error after every option has been read. Name and
 * firmware are truncated rather than refused, and a missing seed is drawn from std::random_device.
 */
#include "sim/SimCommandLine.h"

#include "sim/AlarmBits.h"
#include "sim/OperatorCommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <optional>
#include <random>

namespace {

// A longer --name or --firmware is cut to these lengths, not rejected.
constexpr int kMaxNameLength = 64;
constexpr int kMaxFirmwareLength = 32;

// With a valueName, the option takes a value, and parser.value() returns defaultValue when it is
// absent; an empty default therefore reads as empty. Without a valueName, it is a plain flag.
QCommandLineOption option(const char* name, const char* description,
                          const char* valueName = nullptr, const QString& defaultValue = {}) {
    QCommandLineOption result(QString::fromLatin1(name), QString::fromLatin1(description));
    if (valueName) {
        result.setValueName(QString::fromLatin1(valueName));
        result.setDefaultValue(defaultValue);
    }
    return result;
}

// Collects the first bad value, so the error names the option the user got wrong.
class Reader final {
public:
    explicit Reader(const QCommandLineParser& parser)
        : m_parser(parser) {}

    // Stays empty until the first fail(); later failures leave it unchanged.
    QString error;

    // The range is inclusive, and anything that is not a whole number, including an empty value,
    // fails. Example: --port 70000 against 0..65535 fails.
    std::optional<qint64> integer(const char* name, qint64 low, qint64 high) {
        bool ok = false;
        const qint64 value = m_parser.value(QString::fromLatin1(name)).toLongLong(&ok);
        if (!ok || value < low || value > high) {
            fail(name, QStringLiteral("a whole number from %1 to %2").arg(low).arg(high));
            return std::nullopt;
        }
        return value;
    }

    // high is always included, while low is included only with lowIncluded, so --time-scale 0
    // fails but --rate 0 passes.
    std::optional<double> real(const char* name, double low, double high, bool lowIncluded) {
        bool ok = false;
        const double value = m_parser.value(QString::fromLatin1(name)).toDouble(&ok);
        if (!ok || value > high || value < low || (!lowIncluded && value == low)) {
            fail(name, QStringLiteral("a number %1 %2 and at most %3")
                           .arg(lowIncluded ? QStringLiteral("from") : QStringLiteral("above"))
                           .arg(low)
                           .arg(high));
            return std::nullopt;
        }
        return value;
    }

    // Example: --rate 2000 gives: --rate: expected a number from 0 and at most 1000, got "2000".
    void fail(const char* name, const QString& expected) {
        if (error.isEmpty())
            error = QStringLiteral("--%1: expected %2, got \"%3\"")
                        .arg(QString::fromLatin1(name), expected,
                             m_parser.value(QString::fromLatin1(name)));
    }

private:
    const QCommandLineParser& m_parser;
};

} // namespace

// Shown by --help as the application description. The list of typed commands is inserted from
// OperatorCommand::helpText.
QString SimCommandLine::description() {
    return QStringLiteral(
               "Reactor simulator: plays the heating reactor over UDP for the Calidra console.\n"
               "It listens for commands on --port and sends status messages, phase parameters\n"
               "and replies to the console's address at --console-port, debug lines at\n"
               "--debug-port. Log lines go to standard error.\n"
               "\n"
               "Example beside a console on this computer (the console sends its commands to\n"
               "port 12817, set in its settings file):\n"
               "  calidra-sim --port 12817 --console-address 127.0.0.1 --time-scale 60\n"
               "\n"
               "Commands typed on standard input (one per line):\n") +
           OperatorCommand::helpText() +
           QStringLiteral(
               "\n"
               "How the device behaves where the console leaves it open:\n"
               "  - It sends nothing until it knows the console's address: --console-address,\n"
               "    \"STAIP=*\" (the sender) or \"STAIP=<ip>\", else the sender of the first "
               "valid\n"
               "    command. \"STAIP\" moves a learned address but never a --console-address.\n"
               "    Replies go to the console's address and --console-port, never back to the\n"
               "    sender's port. \"DBGIP=*|<ip>\" aims the debug lines (default: the console);\n"
               "    \"OTA=*|<ip>\" names the firmware server (default: the console).\n"
               "  - At start, and when it first learns the console, it sends \".\" + firmware and\n"
               "    the \"@\" parameters. \"P?\" is answered with \".\" + firmware, \"@\" and a "
               "status\n"
               "    message; \"WHO\" with \"$\" + name; \"PREP=<name>\" with \"PREP=<name>\" (the "
               "name\n"
               "    cut to 64 characters); \"JSON\" with "
               "{\"SoundVolume\",\"StirInc\",\"StirMax\",\n"
               "    \"StirMin\"}. \"@\" is also sent whenever a set point or duration changes.\n"
               "  - Status columns are separated by blanks; temperature and set point have one\n"
               "    decimal and leading zeros (\"025.3\"), \"  nan\" without a reading; run "
               "letter\n"
               "    R running, P paused, S stopped; heating flag H or \"-\"; alarm code in\n"
               "    upper-case hex. Idle (phase 0) and finished (phase 3) report set point 000.0\n"
               "    and time left 00000. A status goes out at once after a command that changes\n"
               "    the run state or the phase, and at every phase passage.\n"
               "  - At start phase 1 lasts 600 s at 60.0 degrees and phase 2 600 s at 80.0; the\n"
               "    settings are volume 50, StirMax 6000, StirMin 300, StirInc 5. The reactor\n"
               "    starts at 20 degrees and approaches the set point in force in first order\n"
               "    (time constant 30 device seconds) while a phase runs, 20 degrees otherwise;\n"
               "    the heating flag is on while it is more than 0.05 below the set point.\n"
               "  - RUN starts phase 1 from idle or finished, resumes a pause, or starts the\n"
               "    phase chosen with FASE while stopped; it is ignored while running and refused\n"
               "    while the emergency stop bit (4000) is set. PAUSE freezes the countdown and\n"
               "    turns heater and stirrer off. STOP returns to phase 0. FASE=1|2 restarts that\n"
               "    phase's countdown from its full duration and keeps the run state. The stirrer\n"
               "    runs while running and not paused.\n"
               "  - A new duration for the phase in progress counts the time already spent in it.\n"
               "    Set points are accepted from 0 to 300 degrees with \",\" or \".\"; durations\n"
               "    as one to five digits up to 86399 seconds; VOL, STIRMAX, STIRMIN, STIRINC and\n"
               "    FAN as 32-bit decimal integers. Anything else is logged and ignored.\n"
               "  - Keywords are matched in any case; a trailing line end is ignored; datagrams\n"
               "    over 512 bytes are ignored.\n"
               "  - CLEARERROR clears the alarm bits; 8000 stays while the probe reads nan.\n"
               "  - REBOOT: a debug line, then silence for --reboot-seconds with commands\n"
               "    ignored, then back idle with parameters, settings and alarms kept, sending\n"
               "    \".\" and \"@\" again.\n"
               "  - OTA: GET http://<server>:<--http-port>/firmware.bin (no proxy, 30 s timeout,\n"
               "    at most 64 MiB, status 200 required); size and SHA-256 go to the log and the\n"
               "    debug stream. The simulator does not reboot or change its version after it.\n"
               "  - Debug lines: \"RX <datagram>\" for every datagram received, \"PHASE a -> b\",\n"
               "    \"BOOT\", \"REBOOT\", \"OTA ...\", \"FAN <n>\", \"SETTINGS ...\".\n"
               "  - Silence mutes every datagram, commands are still obeyed; loss, duplicates\n"
               "    and malformed messages touch only the protocol messages, not the debug lines.\n"
               "  - Without --seed the seed is random and printed at start, so a run can be\n"
               "    repeated.");
}

// Syntax errors, help, version and positional arguments return before any value is checked. After
// that, every option is read in a fixed order, and only the first bad one is named.
SimCommandLine::Result SimCommandLine::parse(const QStringList& arguments) {
    // The default strings given to the parser come from this default-constructed SimOptions.
    const SimOptions defaults;
    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    // "-port 12817" is read as --port, not as a cluster of one-letter flags.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QList<QCommandLineOption> options = {
        option("port", "UDP port where commands arrive (0: any free port). Default 12807.", "port",
               QString::number(defaults.port)),
        option("bind", "Local IPv4 address to listen on. Default: every address.", "address",
               QStringLiteral("0.0.0.0")),
        option("console-address",
               "The console's IPv4 address. Default: learned from \"STAIP=*\" or the first "
               "command.",
               "address"),
        option("console-port", "UDP port of the console. Default 12807.", "port",
               QString::number(defaults.consolePort)),
        option("debug-port", "UDP port for the debug lines. Default 12810.", "port",
               QString::number(defaults.debugPort)),
        option("http-port", "TCP port of the firmware server for OTA. Default 80.", "port",
               QString::number(defaults.httpPort)),
        option("name", "Device name answered to WHO (at most 64 characters). Default Reattore-Sim.",
               "name", defaults.name),
        option("firmware", "Firmware version text (at most 32 characters). Default SIM-<version>.",
               "version", defaults.firmware),
        option("rate", "Status messages per second (0 to 1000). Default 4.", "n",
               QString::number(defaults.rate)),
        option("time-scale",
               "Device seconds per real second, for the countdown and the heating. Default 1.",
               "factor", QString::number(defaults.timeScale)),
        option("seed", "Seed of the random faults and noise, so a run repeats. Default: random.",
               "n"),
        option("noise", "Random reading error of up to this many degrees. Default 0.", "degrees",
               QStringLiteral("0")),
        option("reboot-seconds", "Silence after REBOOT. Default 3.", "seconds",
               QString::number(defaults.rebootSeconds)),
        option("silence", "Send nothing for the first N seconds.", "seconds", QStringLiteral("0")),
        option("alarm", "Alarm bits raised at start: hot, heater, estop, sensor or a hex mask.",
               "bits"),
        option("nan", "Start with the probe giving no reading (temperature nan, alarm 8000)."),
        option("malformed", "Mangle status messages: short, phase or hex.", "kind"),
        option("malformed-percent", "Share of status messages mangled. Default 100.", "percent",
               QStringLiteral("100")),
        option("loss", "Percent of protocol datagrams dropped. Default 0.", "percent",
               QStringLiteral("0")),
        option("duplicate", "Percent of protocol datagrams sent twice. Default 0.", "percent",
               QStringLiteral("0")),
        option("flood", "Extra status messages per second. Default 0.", "n", QStringLiteral("0")),
        option("no-stdin", "Do not read commands from standard input."),
        option("verbose", "Also log every datagram sent."),
    };
    parser.addOptions(options);

    Result result;
    // Covers unknown options and options given without their value.
    if (!parser.parse(arguments)) {
        result.action = Action::Error;
        result.text = parser.errorText();
        return result;
    }
    if (parser.isSet(help)) {
        result.action = Action::Help;
        result.text = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.action = Action::Version;
        result.text = QCoreApplication::applicationName() + QLatin1Char(' ') +
                      QCoreApplication::applicationVersion();
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.action = Action::Error;
        result.text =
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first());
        return result;
    }

    // The options start at their defaults. A value that fails keeps the default, but the result
    // then becomes an Error.
    SimOptions& o = result.options;
    Reader read(parser);
    // An empty text means the option was not given, so the target keeps its default. Anything that
    // is not IPv4, such as "::1", fails.
    const auto address = [&](const char* name, QHostAddress& target) {
        const QString text = parser.value(QString::fromLatin1(name));
        if (text.isEmpty())
            return;
        const QHostAddress parsed(text);
        if (parsed.isNull() || parsed.protocol() != QAbstractSocket::IPv4Protocol)
            read.fail(name, QStringLiteral("an IPv4 address"));
        else
            target = parsed;
    };
    // Only --port accepts 0 (any free port); the other ports must be at least 1.
    const auto port = [&](const char* name, quint16& target, qint64 low) {
        if (const auto value = read.integer(name, low, 65535))
            target = static_cast<quint16>(*value);
    };
    const auto percent = [&](const char* name, int& target) {
        if (const auto value = read.integer(name, 0, 100))
            target = static_cast<int>(*value);
    };

    port("port", o.port, 0);
    address("bind", o.bindAddress);
    address("console-address", o.consoleAddress);
    port("console-port", o.consolePort, 1);
    port("debug-port", o.debugPort, 1);
    port("http-port", o.httpPort, 1);
    o.name = parser.value(QStringLiteral("name")).left(kMaxNameLength);
    o.firmware = parser.value(QStringLiteral("firmware")).left(kMaxFirmwareLength);
    if (const auto value = read.real("rate", 0.0, 1000.0, true))
        o.rate = *value;
    if (const auto value = read.real("time-scale", 0.0, 100000.0, false))
        o.timeScale = *value;
    // The seed covers the full 32-bit unsigned range, so 4294967296 fails.
    if (parser.isSet(QStringLiteral("seed"))) {
        if (const auto value = read.integer("seed", 0, 4294967295LL))
            o.seed = static_cast<quint32>(*value);
    } else {
        // A random seed is used when none is given, so that run can only be repeated by passing
        // the printed seed back.
        o.seed = std::random_device{}();
    }
    if (const auto value = read.real("noise", 0.0, 100.0, true))
        o.noise = *value;
    if (const auto value = read.integer("reboot-seconds", 0, 3600))
        o.rebootSeconds = static_cast<int>(*value);
    if (const auto value = read.integer("silence", 0, OperatorCommand::kMaxSilenceSeconds))
        o.silenceSeconds = static_cast<int>(*value);
    // An unrecognised alarm text keeps the default bits and records the error.
    if (parser.isSet(QStringLiteral("alarm"))) {
        if (const auto bits = AlarmBits::parse(parser.value(QStringLiteral("alarm"))))
            o.alarmBits = *bits;
        else
            read.fail("alarm", QStringLiteral("hot, heater, estop, sensor or a hex mask"));
    }
    // A plain flag: present means start with the probe giving no reading.
    o.nan = parser.isSet(QStringLiteral("nan"));
    if (parser.isSet(QStringLiteral("malformed"))) {
        if (const auto kind =
                FaultInjector::parseMalform(parser.value(QStringLiteral("malformed"))))
            o.malform = *kind;
        else
            read.fail("malformed", QStringLiteral("short, phase, hex or off"));
    }
    // Each share is an inclusive whole percent from 0 to 100.
    percent("malformed-percent", o.malformPercent);
    percent("loss", o.lossPercent);
    percent("duplicate", o.duplicatePercent);
    // The upper bound comes from FaultInjector, the same limit the operator's flood command uses.
    if (const auto value = read.integer("flood", 0, FaultInjector::kMaxFloodPerSecond))
        o.floodPerSecond = static_cast<int>(*value);
    // The flag inverts: standard input is read unless --no-stdin is given.
    o.readStdin = !parser.isSet(QStringLiteral("no-stdin"));
    o.verbose = parser.isSet(QStringLiteral("verbose"));

    // Checked only after every option has been read, so the filled options stay in the result
    // alongside the Error action.
    if (!read.error.isEmpty()) {
        result.action = Action::Error;
        result.text = read.error;
    }
    return result;
}
