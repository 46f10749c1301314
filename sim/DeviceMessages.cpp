/*
 * Formats the fixed-width ASCII messages the simulated device sends, plus printable() for logging
 * bytes. Numbers go through fixedDecimal and fixedSeconds, so each numeric field keeps five
 * characters. Text goes through toAscii, which turns each UTF-16 unit at or above 128 into '?'.
 */
#include "sim/DeviceMessages.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace DeviceMessages {

namespace {

constexpr char kSeparator = ' ';
constexpr double kLowestDecimal = -99.9; // the lowest a five-character field can show
constexpr double kHighestDecimal = 999.9;

} // namespace

QByteArray fixedDecimal(double value, bool valid) {
    if (!valid || !std::isfinite(value))
        return QByteArrayLiteral("  nan");
    // Clamping first keeps the result within five characters: 62.5 gives "062.5", 5 gives "005.0",
    // -3.2 gives "-03.2" and 2000 gives "999.9".
    double rounded = std::round(std::clamp(value, kLowestDecimal, kHighestDecimal) * 10.0) / 10.0;
    // -0.04 rounds to negative zero, which %05.1f would print with a minus sign.
    if (std::abs(rounded) < 0.05)
        rounded = 0.0; // no "-00.0"
    char text[16];
    std::snprintf(text, sizeof text, "%05.1f", rounded);
    return QByteArray(text);
}

QByteArray fixedSeconds(int seconds) {
    // Example: 90 gives "00090", and any negative value gives "00000".
    return QByteArray::number(std::clamp(seconds, 0, 99999)).rightJustified(5, '0');
}

QByteArray status(const StatusFields& fields) {
    QByteArray text;
    text.reserve(30);
    // Example: run letter 'R', phase 1, a valid 62.5, set point 65, 120 s, heating and stirring,
    // and alarm 0x40 give "#R 1 062.5 065.0 00120 H1 0040", thirty characters.
    text += '#';
    text += fields.runLetter;
    text += kSeparator;
    text += static_cast<char>('0' + std::clamp(fields.phase, 0, 9));
    text += kSeparator;
    text += fixedDecimal(fields.temperature, fields.temperatureValid);
    text += kSeparator;
    text += fixedDecimal(fields.setPoint);
    text += kSeparator;
    text += fixedSeconds(fields.secondsLeft);
    text += kSeparator;
    text += fields.heating ? 'H' : '-';
    text += fields.stirring ? '1' : '0';
    text += kSeparator;
    text += QByteArray::number(fields.alarmCode, 16).toUpper().rightJustified(4, '0');
    return text;
}

QByteArray phaseParameters(const PhaseParameters& parameters) {
    QByteArray text;
    text.reserve(24);
    // Example: 600 s at 65 and 300 s at 80 give "@00600 065.0 00300 080.0".
    text += '@';
    text += fixedSeconds(parameters.duration1);
    text += kSeparator;
    text += fixedDecimal(parameters.setPoint1);
    text += kSeparator;
    text += fixedSeconds(parameters.duration2);
    text += kSeparator;
    text += fixedDecimal(parameters.setPoint2);
    return text;
}

QByteArray firmwareVersion(const QString& version) {
    return '.' + toAscii(version);
}

QByteArray deviceName(const QString& name) {
    return '$' + toAscii(name);
}

QByteArray preparation(const QString& name) {
    return QByteArrayLiteral("PREP=") + toAscii(name);
}

QByteArray settings(const DeviceSettings& settings) {
    QJsonObject object;
    object.insert(QStringLiteral("SoundVolume"), settings.soundVolume);
    object.insert(QStringLiteral("StirMax"), settings.stirMax);
    object.insert(QStringLiteral("StirMin"), settings.stirMin);
    object.insert(QStringLiteral("StirInc"), settings.stirInc);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray toAscii(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text)
        bytes += c.unicode() < 128 ? static_cast<char>(c.unicode()) : '?';
    return bytes;
}

QString printable(const QByteArray& data, int maxChars) {
    QString text;
    for (const char byte : data) {
        // The limit is checked before each byte, so an escape may end up to three characters past
        // maxChars; "..." is added only when bytes remain.
        if (text.size() >= maxChars) {
            text += QStringLiteral("...");
            break;
        }
        const auto code = static_cast<unsigned char>(byte);
        if (code >= 0x20 && code < 0x7f)
            text += QLatin1Char(byte);
        else
            text += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
    }
    return text;
}

} // namespace DeviceMessages
