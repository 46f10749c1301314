/*
 * Turns one typed line into an OperatorCommand: the line is lower-cased, split on whitespace and
 * dispatched on its first word to small helpers that check argument counts and ranges. Any failure
 * becomes Kind::Invalid with a message for the operator; nothing here acts on the command. "send"
 * is recognised before the split, so its text keeps its case and spacing.
 */
#include "sim/OperatorCommand.h"

#include "sim/AlarmBits.h"

#include <QRegularExpression>
#include <optional>

namespace {

// Invalid is the default kind, so only the reason needs setting.
OperatorCommand invalid(const QString& why) {
    OperatorCommand command;
    command.error = why;
    return command;
}

OperatorCommand simple(OperatorCommand::Kind kind) {
    OperatorCommand command;
    command.kind = kind;
    return command;
}

// Accepts only text that toInt parses in full and that lies within [low, high]. With low 0, "12x",
// "-1" and an empty word are all rejected.
std::optional<int> wholeNumber(const QString& text, int low, int high) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

// Shared parser for commands taking exactly one whole number in [0, high]. "loss 30" gives
// Kind::Loss with number 30, "loss" and "loss 30 40" fail on the count, and "loss 101" fails on
// the range. The count message repeats the typed word, so "dup" and "duplicate" each see their
// own.
OperatorCommand numbered(OperatorCommand::Kind kind, const QStringList& words, int high,
                         const QString& what) {
    if (words.size() != 2)
        return invalid(QStringLiteral("%1 takes one number").arg(words.first()));
    const auto number = wholeNumber(words.at(1), 0, high);
    if (!number)
        return invalid(
            QStringLiteral("%1 must be a whole number from 0 to %2").arg(what).arg(high));
    OperatorCommand command = simple(kind);
    command.number = *number;
    return command;
}

OperatorCommand alarm(const QStringList& words) {
    if (words.size() < 2)
        return invalid(QStringLiteral("alarm set <bits> or alarm clear [<bits>]"));
    const QString action = words.at(1);
    // A bare "alarm clear" keeps the default bits of 0xffff, which clear every alarm. "alarm set"
    // without bits falls through to the usage message.
    if (action == QLatin1String("clear") && words.size() == 2)
        return simple(OperatorCommand::Kind::AlarmClear);
    if ((action != QLatin1String("set") && action != QLatin1String("clear")) || words.size() != 3)
        return invalid(QStringLiteral("alarm set <bits> or alarm clear [<bits>]"));
    const auto bits = AlarmBits::parse(words.at(2));
    if (!bits)
        return invalid(
            QStringLiteral("alarm bits are hot, heater, estop, sensor or hex like 0x4000"));
    OperatorCommand command =
        simple(action == QLatin1String("set") ? OperatorCommand::Kind::AlarmSet
                                              : OperatorCommand::Kind::AlarmClear);
    command.bits = *bits;
    return command;
}

OperatorCommand malformed(const QStringList& words) {
    if (words.size() < 2 || words.size() > 3)
        return invalid(QStringLiteral("malformed short|phase|hex|off [percent]"));
    const auto kind = FaultInjector::parseMalform(words.at(1));
    if (!kind)
        return invalid(QStringLiteral("malformed kinds are short, phase, hex and off"));
    OperatorCommand command = simple(OperatorCommand::Kind::Malformed);
    command.malform = *kind;
    // Without a percent every status message is mangled, since 100 makes the injector's draw
    // certain.
    command.number = 100;
    if (words.size() == 3) {
        const auto percent = wholeNumber(words.at(2), 0, 100);
        if (!percent)
            return invalid(QStringLiteral("percent must be a whole number from 0 to 100"));
        command.number = *percent;
    }
    return command;
}

} // namespace

OperatorCommand OperatorCommand::parse(const QString& line) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return simple(Kind::Empty);

    // "send" keeps its text exactly as typed after the first blank.
    const qsizetype blank = trimmed.indexOf(QLatin1Char(' '));
    const QString first = trimmed.left(blank < 0 ? trimmed.size() : blank).toLower();
    if (first == QLatin1String("send")) {
        if (blank < 0)
            return invalid(QStringLiteral("send <text>"));
        OperatorCommand command = simple(Kind::Send);
        command.text = trimmed.mid(blank + 1).left(kMaxSendLength);
        return command;
    }

    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = trimmed.toLower().split(blanks, Qt::SkipEmptyParts);
    // The trimmed line is not empty, so the split yields at least one word for first().
    const QString& word = words.first();
    if (word == QLatin1String("help") || word == QLatin1String("?"))
        return simple(Kind::Help);
    if (word == QLatin1String("status"))
        return simple(Kind::Status);
    if (word == QLatin1String("quit") || word == QLatin1String("exit"))
        return simple(Kind::Quit);
    if (word == QLatin1String("reboot"))
        return simple(Kind::Reboot);
    // Shortcut for "alarm set estop" that fills in the emergency-stop bit directly.
    if (word == QLatin1String("estop")) {
        OperatorCommand command = simple(Kind::AlarmSet);
        command.bits = AlarmBits::EmergencyStop;
        return command;
    }
    // Silence is limited to kMaxSilenceSeconds, 86400 seconds, which is one day.
    if (word == QLatin1String("silence"))
        return numbered(Kind::Silence, words, kMaxSilenceSeconds, QStringLiteral("seconds"));
    if (word == QLatin1String("loss"))
        return numbered(Kind::Loss, words, 100, QStringLiteral("percent"));
    if (word == QLatin1String("dup") || word == QLatin1String("duplicate"))
        return numbered(Kind::Duplicate, words, 100, QStringLiteral("percent"));
    // Flood uses the injector's own ceiling as its upper bound, so a parsed rate is already within
    // the range setFloodPerSecond clamps to.
    if (word == QLatin1String("flood"))
        return numbered(Kind::Flood, words, FaultInjector::kMaxFloodPerSecond,
                        QStringLiteral("messages per second"));
    if (word == QLatin1String("alarm"))
        return alarm(words);
    if (word == QLatin1String("malformed"))
        return malformed(words);
    if (word == QLatin1String("nan")) {
        if (words.size() != 2 ||
            (words.at(1) != QLatin1String("on") && words.at(1) != QLatin1String("off")))
            return invalid(QStringLiteral("nan on|off"));
        OperatorCommand command = simple(Kind::Nan);
        command.on = words.at(1) == QLatin1String("on");
        return command;
    }
    if (word == QLatin1String("noise")) {
        bool ok = false;
        // Only a single argument is parsed; any other count leaves ok false and the line is
        // rejected.
        const double value = words.size() == 2 ? words.at(1).toDouble(&ok) : 0.0;
        if (!ok || value < 0.0 || value > 100.0)
            return invalid(QStringLiteral("noise takes degrees from 0 to 100"));
        OperatorCommand command = simple(Kind::Noise);
        command.value = value;
        return command;
    }
    return invalid(QStringLiteral("unknown; type help"));
}

// A fixed text kept by hand alongside parse() and the limits it checks.
QString OperatorCommand::helpText() {
    return QStringLiteral(
        "  help                        this list\n"
        "  status                      one line with the device state and the active faults\n"
        "  silence <seconds>           send nothing at all for that long (0 ends it)\n"
        "  alarm set <bits>            raise alarm bits: hot (0004), heater (0040), estop (4000),\n"
        "                              sensor (8000) or a hex mask; estop also ends the run\n"
        "  alarm clear [<bits>]        clear those bits, or all of them\n"
        "  estop                       same as: alarm set estop\n"
        "  nan on|off                  the probe gives no reading: \"  nan\", alarm 8000, heater "
        "off\n"
        "  malformed <kind> [percent]  mangle status messages: short (26 characters, no alarm\n"
        "                              code), phase (a letter in the phase column), hex (bad\n"
        "                              alarm digits), off\n"
        "  loss <percent>              drop outgoing protocol datagrams\n"
        "  dup <percent>               send outgoing protocol datagrams twice\n"
        "  flood <n>                   add n status messages per second (0 ends it)\n"
        "  noise <degrees>             random reading error of up to that many degrees\n"
        "  reboot                      as if the console had sent REBOOT\n"
        "  send <text>                 send the text as one datagram to the console\n"
        "  quit                        end the simulator\n");
}
