/*
 * Parses the device's settings reply by wrapping it in a JSON array and taking the single
 * element's object. It copies four known integer fields into TSettings through pointers paired
 * with their key names. Integers come from JSON numbers with no fraction, or from strings of a
 * sign and ASCII digits.
 */
#include "settings/DeviceSettingsParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <limits>
#include <optional>

namespace {

std::optional<qint32> IntegerOfNumber(double number) {
    // 1.5 and 2147483648.0 both fail here, while -2147483648.0 passes.
    if (!std::isfinite(number) || std::trunc(number) != number ||
        number < std::numeric_limits<qint32>::min() || number > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(number);
}

std::optional<qint32> IntegerOfText(const QString& text) {
    // A lone sign, empty text or any blank fails before toInt; toInt then refuses digit runs
    // beyond 32 bits, such as "99999999999".
    const qsizetype digitsFrom = text.startsWith(u'-') || text.startsWith(u'+') ? 1 : 0;
    if (text.size() == digitsFrom)
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < text.size(); ++i)
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<qint32>(value) : std::nullopt;
}

std::optional<qint32> IntegerOf(const QJsonValue& value) {
    if (value.isDouble())
        return IntegerOfNumber(value.toDouble());
    if (value.isString())
        return IntegerOfText(value.toString());
    return std::nullopt;
}

} // namespace

bool ParseDeviceSettings(const QString& text, const QString& deviceName, TSettings& settings) {
    if (text.isEmpty())
        return false;

    // Wrapped in an array, because the reader refuses a lone number or string at the top, which
    // is valid JSON that is not an object. One element back means the text was one JSON value.
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"), &error);
    // Text that is not JSON, or several values such as "1,2" giving two elements, leaves the
    // object empty, so the function still returns true and changes only DeviceName.
    const bool valid = error.error == QJsonParseError::NoError && document.array().size() == 1;
    if (valid && !document.array().first().isObject())
        return false;
    const QJsonObject reply = valid ? document.array().first().toObject() : QJsonObject();

    settings.DeviceName = deviceName;
    const std::pair<const char*, qint32*> fields[] = {{"SoundVolume", &settings.SoundVolume},
                                                      {"StirMax", &settings.StirMax},
                                                      {"StirMin", &settings.StirMin},
                                                      {"StirInc", &settings.StirInc}};
    // A key that is missing, of another type or out of range keeps the field's earlier value.
    for (const auto& [name, field] : fields)
        if (const std::optional<qint32> value = IntegerOf(reply.value(QLatin1String(name))))
            *field = *value;
    return true;
}
