/*
 * Walks the text one code point at a time, drops unprintable characters and line or paragraph
 * separators, keeps at most `maxCharacters` of the rest, then trims the ends and reports whether
 * anything was dropped, cut or trimmed.
 */
#include "core/PrintableText.h"

#include <algorithm>

QString PrintableText(const QString& text, int maxCharacters, bool* changed) {
    QString kept;
    kept.reserve(std::min<qsizetype>(text.size(), 2 * qsizetype(maxCharacters)));
    int characters = 0;
    bool left = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t codePoint = text.at(i).unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(codePoint) && i + 1 < text.size() &&
            text.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            units = 2;
        }
        const QChar::Category category = QChar::category(codePoint);
        if (!QChar::isPrint(codePoint) || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph) {
            left = true;
        } else if (characters < maxCharacters) {
            kept += text.mid(i, units);
            ++characters;
        } else {
            left = true;
            // The first printable character past the limit ends the scan: with a limit of 3,
            // "abcd" keeps "abc" and sets changed.
            break;
        }
        // Steps over the low half of a surrogate pair joined above.
        i += units - 1;
    }
    const QString trimmed = kept.trimmed();
    if (changed)
        *changed = left || trimmed.size() != kept.size();
    return trimmed;
}
