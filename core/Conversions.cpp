/*
 * Parses and formats the numbers, times and text the console exchanges. The parsers fail in
 * different ways: ParseSeconds keeps the leading digits, ParseDecimal returns 0, TryParseInteger
 * returns false, and ParseInteger, HexToInt, Seconds2Time and Seconds2Text throw ConversionError.
 * Decimals are written with a comma. The ASCII helpers turn each non-ASCII character into a single
 * placeholder.
 */
#include "core/Conversions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string>

namespace {

constexpr qint64 kMaxInt32 = 2147483647;
constexpr qint64 kMinInt32Magnitude = 2147483648; // |INT32_MIN|: a "-" lets the digits reach it
constexpr int kSecondsPerDay = 86400;
constexpr double kMaxSingle = 3.4028235e38; // the largest single-precision value

// Only ASCII digits count: QChar::isDigit would also accept other scripts' digits.
int DigitValue(QChar c, int base) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (base == 16 && u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (base == 16 && u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool IsSign(QChar c) {
    return c == u'+' || c == u'-';
}

QString NotAnInteger(const QString& text) {
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

} // namespace

// Skips leading spaces, takes one sign, then "$" or "0x" for hex, and reads digits while the value
// stays within the int32 limit for that sign. Empty text gives 0, and "12ab" and "-12ab" both give
// 12. "2147483648" stops before its last digit and gives 214748364.
qint32 ParseSeconds(const QString& text) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && IsSign(text[i]))
        negative = text[i++] == u'-';
    int base = 10;
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    const qint64 limit = negative ? kMinInt32Magnitude : kMaxInt32;
    qint64 value = 0;
    for (; i < n; ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0 || value * base + digit > limit)
            break;
        value = value * base + digit;
    }
    if (i == n)
        return static_cast<qint32>(negative ? -value : value);
    // Stopped early: the digits' value without the sign (2147483648 after a "-" wraps to
    // INT32_MIN).
    return static_cast<qint32>(static_cast<quint32>(value));
}

float ParseDecimal(const QString& text) {
    // Dots become commas first, so "2.5" and "2,5" read alike. "1.000,5" then holds two commas and
    // reads as 0.
    const QString s = DotToComma(text);
    const qsizetype n = s.size();
    std::string number; // the validated number, sign dropped, "," as "." for std::from_chars
    number.reserve(static_cast<size_t>(n));
    auto readDigits = [&](qsizetype& i) {
        const qsizetype start = i;
        while (i < n && DigitValue(s[i], 10) >= 0)
            number.push_back(static_cast<char>(s[i++].unicode()));
        return i > start;
    };

    qsizetype i = 0;
    while (i < n && s[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && IsSign(s[i]))
        negative = s[i++] == u'-';
    // ",5" and "5," are accepted (0.5 and 5): a digit on either side of the "," is enough.
    bool anyDigit = readDigits(i);
    if (i < n && s[i] == u',') {
        number.push_back('.');
        ++i;
        anyDigit = readDigits(i) || anyDigit;
    }
    // Text that does not match the whole pattern returns 0 instead of failing, so a real 0 and bad
    // input look alike. Leading and trailing spaces and one sign are allowed.
    if (!anyDigit)
        return 0.0f;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        number.push_back('e');
        ++i;
        if (i < n && IsSign(s[i]))
            number.push_back(static_cast<char>(s[i++].unicode()));
        if (!readDigits(i))
            return 0.0f;
    }
    while (i < n && s[i] == u' ')
        ++i;
    if (i != n)
        return 0.0f;

    const char* first = number.data();
    const char* last = first + number.size();
    double wide = 0;
    if (const auto r = std::from_chars(first, last, wide); r.ec != std::errc{} || r.ptr != last)
        return 0.0f; // out of double range, either way
    // A value beyond float's range returns 0 rather than infinity: "1e39" reads 0.
    if (std::fabs(wide) > kMaxSingle)
        return 0.0f;
    float value = 0;
    // Parsed again as float for a correctly rounded result; underflow below the smallest float is
    // 0.
    if (const auto r = std::from_chars(first, last, value); r.ec != std::errc{} || r.ptr != last)
        return 0.0f;
    // The sign is applied last and never to zero, so "-0" returns a positive 0.
    return negative && value != 0.0f ? -value : value;
}

// Takes bare hex digits, one to eight of them, and throws for anything else; the message shows the
// text with "$" in front.
qint32 HexToInt(const QString& text) {
    const QString prefixed = QStringLiteral("$") + text;
    if (text.isEmpty() || text.size() > 8)
        throw ConversionError(NotAnInteger(prefixed));
    quint32 value = 0;
    for (const QChar c : text) {
        const int digit = DigitValue(c, 16);
        if (digit < 0)
            throw ConversionError(NotAnInteger(prefixed));
        value = value * 16 + static_cast<quint32>(digit);
    }
    return static_cast<qint32>(value); // eight digits wrap: FFFFFFFF is -1
}

QString DotToComma(const QString& text) {
    QString result = text;
    result.replace(u'.', u',');
    return result;
}

// No spaces are allowed and a lone sign fails. The magnitude is tested after every digit, so it
// never outgrows qint64. On failure `value` is left as it was.
bool TryParseInteger(const QString& text, qint32& value) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    bool negative = false;
    if (i < n && IsSign(text[i]))
        negative = text[i++] == u'-';
    if (i == n)
        return false;
    const qint64 limit = negative ? kMinInt32Magnitude : kMaxInt32;
    qint64 magnitude = 0;
    for (; i < n; ++i) {
        const int digit = DigitValue(text[i], 10);
        if (digit < 0)
            return false;
        magnitude = magnitude * 10 + digit;
        if (magnitude > limit)
            return false;
    }
    value = static_cast<qint32>(negative ? -magnitude : magnitude);
    return true;
}

qint32 ParseInteger(const QString& text) {
    qint32 value = 0;
    if (!TryParseInteger(text, value))
        throw ConversionError(QStringLiteral("'%1' is not a valid integer value for %2 type")
                                  .arg(text, QStringLiteral("Integer")));
    return value;
}

// Throws outside one day's seconds; 3725 gives 01:02:05.
TTime Seconds2Time(qint32 seconds) {
    if (seconds < 0 || seconds >= kSecondsPerDay)
        throw ConversionError(QStringLiteral("Invalid argument to time encode"));
    return TTime(seconds / 3600, (seconds / 60) % 60, seconds % 60, 0);
}

QString Seconds2Text(qint32 seconds) {
    if (const std::optional<QString> text = TrySeconds2Text(seconds))
        return *text;
    throw ConversionError(QStringLiteral("Invalid argument to time encode"));
}

std::optional<QString> TrySeconds2Text(qint32 seconds) {
    // "hh:mm:ss" written out by hand: the ring's caption asks for it with every status message.
    if (seconds < 0 || seconds >= kSecondsPerDay)
        return std::nullopt;
    // 3725 seconds is 1 hour, 2 minutes and 5 seconds, written "01:02:05".
    const TTime time(seconds / 3600, (seconds / 60) % 60, seconds % 60, 0);
    const auto digit = [](int value) { return char16_t(u'0' + value); };
    const char16_t text[] = {digit(time.hour() / 10),   digit(time.hour() % 10),   u':',
                             digit(time.minute() / 10), digit(time.minute() % 10), u':',
                             digit(time.second() / 10), digit(time.second() % 10)};
    return QString(reinterpret_cast<const QChar*>(text), qsizetype(std::size(text)));
}

// An invalid time counts as 0 and gives "00000", and 1:00:00 gives "03600". The largest valid
// time, 86399 seconds, still fits in five digits.
QString Time2SecondsText(const TTime& duration) {
    const int total = duration.isValid()
                          ? duration.hour() * 3600 + duration.minute() * 60 + duration.second()
                          : 0;
    return Completa(total, 5);
}

// Pads on the left with zeros, so "7" at length 3 is "007". Text longer than `lunghezza` gives an
// empty string rather than a shortened one.
QString Completa(const QString& valore, int lunghezza) {
    if (valore.size() > lunghezza)
        return QString();
    return valore.rightJustified(lunghezza, u'0');
}

QString Completa(qint32 valore, int lunghezza) {
    return Completa(QString::number(valore), lunghezza);
}

QString FormatSetPoint(double value) {
    // Editors never hold these; spelled as the original framework's general format does.
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0)
        return QStringLiteral("0"); // -0 too

    // "[-]d.dddddddddddddde±xx": the value rounded to 15 significant digits, locale-free.
    char buffer[40];
    // Scientific form with 14 decimals gives one digit, the point, 14 digits and an exponent of at
    // least two digits: 1.5 becomes "1.50000000000000e+00".
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    const std::string_view text(buffer, static_cast<size_t>(written.ptr - buffer));
    const bool negative = text.front() == '-';
    const std::string_view mantissa =
        text.substr(negative ? 1 : 0, text.find('e') - (negative ? 1 : 0));
    std::string digits;
    digits.push_back(mantissa[0]);
    digits.append(mantissa.substr(2)); // skip "d."
    // Trailing zeros are dropped but one digit is always kept: 1.5 leaves "15" and 1234 leaves
    // "1234".
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string_view exponentText = text.substr(text.find('e') + 1);
    // std::from_chars accepts a leading "-" but not "+", so "+03" must lose its sign first.
    if (exponentText.front() == '+')
        exponentText.remove_prefix(1);
    int exponent = 0; // the power of ten of the first digit
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

    std::string out = negative ? "-" : "";
    // Far from 1, the value is written with one leading digit and an exponent: 1e15 gives "1E15"
    // and 1e-6 gives "1E-6".
    if (exponent < -5 || exponent >= 15) {
        out += digits[0];
        if (digits.size() > 1)
            out += ',' + digits.substr(1);
        out += 'E' + std::to_string(exponent);
    } else if (exponent >= 0) {
        // 1234 has exponent 3, so four integer digits give "1234"; 1.5 gives "1,5"; and 1e3 pads
        // its single digit to "1000".
        const size_t integerDigits = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= integerDigits)
            out += digits + std::string(integerDigits - digits.size(), '0');
        else
            out += digits.substr(0, integerDigits) + ',' + digits.substr(integerDigits);
    } else {
        // 0.00012 has exponent -4, so "0," is followed by three zeros and then "12", giving
        // "0,00012".
        out += "0," + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    return QString::fromLatin1(out);
}

// Latin-1 decoding maps each byte to one unit, so each byte of 128 or more becomes one U+FFFD at
// the same index.
QString DecodeAscii(const QByteArray& bytes) {
    QString text = QString::fromLatin1(bytes);
    QChar* unit = text.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (unit[i].unicode() >= 128)
            unit[i] = QChar(QChar::ReplacementCharacter);
    }
    return text;
}

// Bytes of 128 or more become "?"; an array with none of them is returned as it is.
QByteArray AsciiRoundTrip(const QByteArray& bytes) {
    const auto high = [](char byte) { return static_cast<unsigned char>(byte) >= 128; };
    if (std::none_of(bytes.cbegin(), bytes.cend(), high))
        return bytes;
    QByteArray ascii = bytes;
    std::replace_if(ascii.begin(), ascii.end(), high, '?');
    return ascii;
}

// Each UTF-16 unit of 128 or more becomes "?", except that a well-formed surrogate pair becomes a
// single "?".
QByteArray EncodeAscii(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 128) {
            bytes.append(static_cast<char>(unit));
            continue;
        }
        bytes.append('?');
        // A character outside the BMP is two UTF-16 units but one character: one "?".
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    return bytes;
}
