/*
 * Escapes control characters for one-line log text. IsControl decides which UTF-16 units count,
 * AppendEscape writes one escape per unit, and both public functions use the same test.
 */
#include "core/ControlCharacters.h"

namespace {

bool IsControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

void AppendEscape(QString& out, char16_t c) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
    case u'\r':
        out += QLatin1String("\\r");
        return;
    case u'\n':
        out += QLatin1String("\\n");
        return;
    case u'\t':
        out += QLatin1String("\\t");
        return;
    default:
        break;
    }
    // Above 0xFF only the line and paragraph separators pass IsControl, so the four-digit form
    // serves just those two.
    if (c > 0xFF) {
        out += QLatin1String("\\u");
        for (int shift = 12; shift >= 0; shift -= 4)
            out += QLatin1Char(kHex[(c >> shift) & 0xF]);
        return;
    }
    out += QLatin1String("\\x");
    out += QLatin1Char(kHex[c >> 4]);
    out += QLatin1Char(kHex[c & 0xF]);
}

} // namespace

bool HasControlCharacters(QStringView text) {
    for (const QChar c : text)
        if (IsControl(c.unicode()))
            return true;
    return false;
}

QString EscapeControlCharacters(const QString& text) {
    // The common case, a clean line, costs one pass and no allocation.
    qsizetype first = 0;
    const qsizetype size = text.size();
    const QChar* data = text.constData();
    // Scans to the first control unit. If none is found, the input itself is returned; otherwise
    // the clean prefix is copied in one append.
    while (first < size && !IsControl(data[first].unicode()))
        ++first;
    if (first == size)
        return text;
    QString out;
    out.reserve(size + 16);
    out.append(data, first);
    for (qsizetype i = first; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (IsControl(c))
            AppendEscape(out, c);
        else
            out.append(data[i]);
    }
    return out;
}
