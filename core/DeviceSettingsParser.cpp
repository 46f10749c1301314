#include "core/DeviceSettingsParser.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <iterator>
#include <optional>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The members of a JSON object as source text: each name as written between its quotes and its
// value's tokens as written. Runs only over text the JSON reader has already accepted as one
// object, yet every step checks the end of the text, so no input can lead it astray; nesting is
// counted, never recursed into.
class RawMembers {
public:
    struct Member {
        QByteArray name;  // between the quotes, escapes as written
        QByteArray value; // the whole value: a number's digits, a string with its quotes, ...
    };

    static QList<Member> Of(const QByteArray& json) {
        RawMembers scan(json);
        QList<Member> members;
        scan.skipBlanks();
        if (!scan.take('{'))
            return members;
        for (;;) {
            scan.skipBlanks();
            if (scan.atEnd() || scan.take('}'))
                return members;
            scan.take(',');
            scan.skipBlanks();
            const qsizetype nameStart = scan.m_at;
            if (!scan.skipString())
                return members;
            Member member;
            member.name = json.mid(nameStart + 1, scan.m_at - nameStart - 2);
            scan.skipBlanks();
            if (!scan.take(':'))
                return members;
            scan.skipBlanks();
            const qsizetype valueStart = scan.m_at;
            if (!scan.skipValue())
                return members;
            member.value = json.mid(valueStart, scan.m_at - valueStart);
            members.append(member);
        }
    }

private:
    explicit RawMembers(const QByteArray& json)
        : m_json(json) {}

    bool atEnd() const { return m_at >= m_json.size(); }
    char peek() const { return atEnd() ? '\0' : m_json.at(m_at); }
    bool take(char c) {
        if (peek() != c || atEnd())
            return false;
        ++m_at;
        return true;
    }
    void skipBlanks() {
        while (!atEnd() && IsBlank(m_json.at(m_at)))
            ++m_at;
    }
    // From the opening quote to just past the closing one.
    bool skipString() {
        if (!take('"'))
            return false;
        while (!atEnd()) {
            const char c = m_json.at(m_at++);
            if (c == '\\')
                ++m_at;
            else if (c == '"')
                return true;
        }
        return false;
    }
    bool skipValue() {
        if (peek() == '"')
            return skipString();
        if (peek() == '{' || peek() == '[') {
            qsizetype depth = 0;
            while (!atEnd()) {
                const char c = peek();
                if (c == '"') {
                    if (!skipString())
                        return false;
                    continue;
                }
                ++m_at;
                if (c == '{' || c == '[')
                    ++depth;
                else if ((c == '}' || c == ']') && --depth == 0)
                    return true;
            }
            return false;
        }
        // A number, true, false or null: up to the next separator.
        const qsizetype start = m_at;
        while (!atEnd() && !IsBlank(peek()) && peek() != ',' && peek() != '}' && peek() != ']')
            ++m_at;
        return m_at > start;
    }

    const QByteArray& m_json;
    qsizetype m_at = 0;
};

// A JSON string's text, escapes resolved by the JSON reader itself.
QString DecodedString(const QByteArray& quoted) {
    const QJsonDocument one = QJsonDocument::fromJson(QByteArray("[") + quoted + QByteArray("]"));
    return one.array().first().toString();
}

// Digits after an optional minus, as the JSON grammar writes an integer: no fraction, no exponent.
std::optional<qint32> IntegerOfNumberText(const QByteArray& number) {
    for (const char c : number)
        if (c == '.' || c == 'e' || c == 'E')
            return std::nullopt;
    bool ok = false;
    const int value = number.toInt(&ok, 10);
    return ok ? std::optional<qint32>(value) : std::nullopt;
}

// An optional sign and digits, nothing else: blanks, fractions and exponents are refused.
std::optional<qint32> IntegerOfText(const QString& text) {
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

std::optional<qint32> IntegerOfRawValue(const QByteArray& value) {
    if (value.startsWith('"'))
        return IntegerOfText(DecodedString(value));
    if (value.startsWith('-') || (!value.isEmpty() && value.front() >= '0' && value.front() <= '9'))
        return IntegerOfNumberText(value);
    return std::nullopt; // true, false, null, an object or an array
}

} // namespace

bool ParseDeviceSettings(const QString& text, const QString& deviceName, TSettings& settings) {
    if (text.isEmpty())
        return false;

    // Wrapped in an array, because the reader refuses a lone number or string at the top, which
    // is valid JSON that is not an object. One element back means the text was one JSON value.
    const QByteArray json = text.toUtf8();
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray("[") + json + QByteArray("]"), &error);
    const bool valid = error.error == QJsonParseError::NoError && document.array().size() == 1;
    if (valid && !document.array().first().isObject())
        return false;

    settings.DeviceName = deviceName;
    if (!valid)
        return true; // not JSON at all: an object with none of the members

    // The reader keeps no number's source text (50.0 and 5e1 would read as 50), so the members'
    // values are judged on the text as written. Of a name written twice the last counts.
    const std::pair<const char*, qint32*> fields[] = {{"SoundVolume", &settings.SoundVolume},
                                                      {"StirMax", &settings.StirMax},
                                                      {"StirMin", &settings.StirMin},
                                                      {"StirInc", &settings.StirInc}};
    std::optional<QByteArray> lastValue[std::size(fields)];
    for (const RawMembers::Member& member : RawMembers::Of(json)) {
        const QString name = member.name.contains('\\') ? DecodedString('"' + member.name + '"')
                                                        : QString::fromUtf8(member.name);
        for (std::size_t i = 0; i < std::size(fields); ++i)
            if (name == QLatin1String(fields[i].first))
                lastValue[i] = member.value;
    }
    for (std::size_t i = 0; i < std::size(fields); ++i)
        if (lastValue[i])
            if (const std::optional<qint32> value = IntegerOfRawValue(*lastValue[i]))
                *fields[i].second = *value;
    return true;
}
