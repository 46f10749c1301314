#include "notify/HeaderText.h"

#include <algorithm>

namespace {

// 45 bytes make 60 base64 characters: with "=?UTF-8?B?" and "?=" a word stays within the 75
// characters RFC 2047 allows.
constexpr qsizetype kBytesPerWord = 45;

} // namespace

namespace HeaderText {

QString OneLine(const QString& text) {
    QString line = text;
    for (QChar& c : line)
        if (c.unicode() < ' ' || c.unicode() == 127 || c.category() == QChar::Other_Control ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return line;
}

QByteArray Encode(const QString& text) {
    const QString line = OneLine(text);
    const bool plain = std::all_of(line.cbegin(), line.cend(),
                                   [](QChar c) { return c.unicode() >= ' ' && c.unicode() < 127; });
    // "=?" in plain text would read as the start of an encoded word.
    if (plain && !line.contains(QStringLiteral("=?")))
        return line.toLatin1();
    QByteArray encoded;
    QByteArray word;
    const auto flush = [&] {
        if (word.isEmpty())
            return;
        if (!encoded.isEmpty())
            encoded += ' ';
        encoded += "=?UTF-8?B?" + word.toBase64() + "?=";
        word.clear();
    };
    // Words end between characters, never inside one's UTF-8 bytes.
    for (qsizetype i = 0; i < line.size(); ++i) {
        const qsizetype length = line.at(i).isHighSurrogate() && i + 1 < line.size() ? 2 : 1;
        const QByteArray bytes = line.mid(i, length).toUtf8();
        if (word.size() + bytes.size() > kBytesPerWord)
            flush();
        word += bytes;
        i += length - 1;
    }
    flush();
    return encoded;
}

} // namespace HeaderText
