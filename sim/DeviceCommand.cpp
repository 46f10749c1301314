/*
 * Turns one command datagram into a DeviceCommand. It caps the byte length, maps bytes to
 * characters, strips trailing line ends, splits at the first '=' and upper-cases only the keyword,
 * then dispatches on it. Bare keywords come from a fixed table, and keywords with a value are
 * checked one by one, each value by its own rule: a phase of exactly 1 or 2, set points through
 * parseDecimal within 0..300, durations of up to five digits within a day, settings through
 * parseInteger, and addresses as IPv4 or "*". Every failure returns a command of Kind::Invalid
 * carrying a reason.
 */
#include "sim/DeviceCommand.h"

#include <cmath>
#include <limits>

namespace {

// Only error is set; kind stays Invalid from the member default.
DeviceCommand invalid(const QString& why) {
    DeviceCommand command;
    command.error = why;
    return command;
}

DeviceCommand simple(DeviceCommand::Kind kind) {
    DeviceCommand command;
    command.kind = kind;
    return command;
}

bool allDigits(QStringView text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Bytes above 127 cannot come from the console; they become U+FFFD and fail every keyword.
QString decode(const QByteArray& datagram) {
    QString text;
    text.reserve(datagram.size());
    for (const char byte : datagram) {
        const auto code = static_cast<unsigned char>(byte);
        // Example: the bytes "RUN" followed by 0xC3 give "RUN" plus U+FFFD, which matches no
        // keyword.
        text += code < 128 ? QChar(char16_t(code)) : QChar(QChar::ReplacementCharacter);
    }
    return text;
}

DeviceCommand addressCommand(DeviceCommand::Kind kind, const QString& value) {
    DeviceCommand command = simple(kind);
    // "*" leaves the address null.
    if (value == QLatin1String("*"))
        return command;
    const QHostAddress address(value);
    // IPv6 text parses but is refused here, as is text that is no address at all.
    if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol)
        return invalid(QStringLiteral("not an IPv4 address or \"*\""));
    command.address = address;
    return command;
}

DeviceCommand settingCommand(DeviceCommand::Kind kind, const QString& value) {
    const auto number = DeviceCommand::parseInteger(value);
    if (!number)
        return invalid(QStringLiteral("not a decimal integer"));
    DeviceCommand command = simple(kind);
    command.integer = *number;
    return command;
}

} // namespace

std::optional<double> DeviceCommand::parseDecimal(const QString& text) {
    QString normal = text;
    // Every comma becomes a point, so "1,2,3" turns into "1.2.3" and fails at the second point.
    normal.replace(QLatin1Char(','), QLatin1Char('.'));
    qsizetype i = 0;
    const auto digitsFrom = [&normal](qsizetype from) {
        qsizetype end = from;
        // isDigit alone also accepts non-ASCII digits; the code check keeps ASCII digits only.
        while (end < normal.size() && normal.at(end).isDigit() && normal.at(end).unicode() < 128)
            ++end;
        return end - from;
    };
    if (i < normal.size() && (normal.at(i) == QLatin1Char('-') || normal.at(i) == QLatin1Char('+')))
        ++i;
    const qsizetype whole = digitsFrom(i);
    i += whole;
    qsizetype fraction = 0;
    if (i < normal.size() && normal.at(i) == QLatin1Char('.')) {
        ++i;
        fraction = digitsFrom(i);
        i += fraction;
    }
    // At least one digit is needed across both parts, so ".5" and "5." pass while "." and "-"
    // fail.
    if (whole + fraction == 0)
        return std::nullopt;
    if (i < normal.size() &&
        (normal.at(i) == QLatin1Char('e') || normal.at(i) == QLatin1Char('E'))) {
        ++i;
        if (i < normal.size() &&
            (normal.at(i) == QLatin1Char('-') || normal.at(i) == QLatin1Char('+')))
            ++i;
        const qsizetype exponent = digitsFrom(i);
        // An 'e' with no digits, as in "1e" or "1e+", is refused.
        if (exponent == 0)
            return std::nullopt;
        i += exponent;
    }
    if (i != normal.size())
        return std::nullopt;
    bool ok = false;
    const double value = normal.toDouble(&ok);
    // Values beyond double range, such as "1e999", end here.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint32> DeviceCommand::parseInteger(const QString& text) {
    const QStringView digits =
        text.startsWith(QLatin1Char('-')) ? QStringView(text).mid(1) : QStringView(text);
    // Only '-' is allowed as a sign. At most ten digits keep toLongLong from overflowing, and the
    // range check then refuses values such as "2147483648".
    if (!allDigits(digits) || digits.size() > 10)
        return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < std::numeric_limits<qint32>::min() ||
        value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(value);
}

DeviceCommand DeviceCommand::parse(const QByteArray& datagram) {
    // The limit applies to the raw bytes, before decoding.
    if (datagram.size() > kMaxDatagram)
        return invalid(QStringLiteral("longer than %1 bytes").arg(kMaxDatagram));
    QString text = decode(datagram);
    // Typed by hand through a maintenance list or netcat, a command may carry a line end.
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    if (text.isEmpty())
        return invalid(QStringLiteral("empty"));

    const qsizetype equals = text.indexOf(QLatin1Char('='));
    // Values keep their case: "prep=Mix" is accepted, and the name stays "Mix".
    const QString keyword = (equals < 0 ? text : text.left(equals)).toUpper();
    if (equals < 0) {
        static const QList<std::pair<QString, Kind>> bare = {
            {QStringLiteral("RUN"), Kind::Run},
            {QStringLiteral("PAUSE"), Kind::Pause},
            {QStringLiteral("STOP"), Kind::Stop},
            {QStringLiteral("CLEARERROR"), Kind::ClearError},
            {QStringLiteral("REBOOT"), Kind::Reboot},
            {QStringLiteral("OTA"), Kind::Ota},
            {QStringLiteral("P?"), Kind::Query},
            {QStringLiteral("WHO"), Kind::Who},
            {QStringLiteral("JSON"), Kind::Json},
        };
        for (const auto& [word, kind] : bare) {
            if (keyword == word)
                return simple(kind);
        }
        return invalid(QStringLiteral("unknown command"));
    }

    const QString value = text.mid(equals + 1);
    if (keyword == QLatin1String("PREP")) {
        DeviceCommand command = simple(Kind::Prepare);
        // An empty value gives an empty name, and a value may itself contain '='.
        command.text = value.left(kMaxNameLength);
        return command;
    }
    if (keyword == QLatin1String("FASE")) {
        // The match is exact, so " 1" and "01" are refused.
        if (value != QLatin1String("1") && value != QLatin1String("2"))
            return invalid(QStringLiteral("phase must be 1 or 2"));
        DeviceCommand command = simple(Kind::SelectPhase);
        command.phase = value.toInt();
        return command;
    }
    if (keyword == QLatin1String("SPT1") || keyword == QLatin1String("SPT2")) {
        const auto number = parseDecimal(value);
        if (!number)
            return invalid(QStringLiteral("not a decimal number"));
        if (*number < kMinSetPoint || *number > kMaxSetPoint)
            return invalid(
                QStringLiteral("set point outside %1..%2").arg(kMinSetPoint).arg(kMaxSetPoint));
        DeviceCommand command = simple(Kind::SetPoint);
        command.phase = keyword.endsWith(QLatin1Char('1')) ? 1 : 2;
        command.setPoint = *number;
        return command;
    }
    if (keyword == QLatin1String("D1") || keyword == QLatin1String("D2")) {
        // Five digits cap the number at 99999, so toInt cannot overflow before the one-day limit
        // is checked.
        if (!allDigits(value) || value.size() > 5)
            return invalid(QStringLiteral("duration must be one to five digits"));
        const int seconds = value.toInt();
        if (seconds > kMaxDuration)
            return invalid(QStringLiteral("duration above %1 seconds").arg(kMaxDuration));
        DeviceCommand command = simple(Kind::Duration);
        command.phase = keyword.endsWith(QLatin1Char('1')) ? 1 : 2;
        command.integer = seconds;
        return command;
    }
    if (keyword == QLatin1String("VOL"))
        return settingCommand(Kind::SoundVolume, value);
    if (keyword == QLatin1String("STIRMAX"))
        return settingCommand(Kind::StirMax, value);
    if (keyword == QLatin1String("STIRMIN"))
        return settingCommand(Kind::StirMin, value);
    if (keyword == QLatin1String("STIRINC"))
        return settingCommand(Kind::StirInc, value);
    if (keyword == QLatin1String("FAN"))
        return settingCommand(Kind::Fan, value);
    if (keyword == QLatin1String("STAIP"))
        return addressCommand(Kind::ConsoleAddress, value);
    if (keyword == QLatin1String("DBGIP"))
        return addressCommand(Kind::DebugAddress, value);
    // A bare "OTA" fetches the firmware, while "OTA=" sets an address.
    if (keyword == QLatin1String("OTA"))
        return addressCommand(Kind::OtaAddress, value);
    return invalid(QStringLiteral("unknown command"));
}
