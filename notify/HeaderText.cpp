#include "notify/HeaderText.h"

#include "core/ControlCharacters.h"

#include <QList>
#include <algorithm>

namespace {

// 45 bytes make 60 base64 characters: with "=?UTF-8?B?" and "?=" a word stays within the 75
// characters RFC 2047 allows.
constexpr qsizetype kBytesPerWord = 45;
constexpr qsizetype kFoldedLine = 78;

bool IsPlain(const QString& line) {
    return std::all_of(line.cbegin(), line.cend(),
                       [](QChar c) { return c.unicode() >= ' ' && c.unicode() < 127; }) &&
           !line.contains(QStringLiteral("=?")); // would read as the start of an encoded word
}

// The encoded words of `line`, each of at most 75 characters.
QList<QByteArray> EncodedWords(const QString& line) {
    QList<QByteArray> words;
    QByteArray word;
    const auto flush = [&] {
        if (!word.isEmpty())
            words << "=?UTF-8?B?" + word.toBase64() + "?=";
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
    return words;
}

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
    if (IsPlain(line))
        return line.toLatin1();
    return EncodedWords(line).join(' ');
}

QByteArray Field(const QByteArray& name, const QString& text) {
    const QString line = OneLine(text);
    QList<QByteArray> words;
    bool fits = IsPlain(line);
    if (fits) {
        // Folding replaces one space by a line break and that space: unfolded, the text is whole.
        for (const QString& word : line.split(QLatin1Char(' '))) {
            if (word.size() > kFoldedLine - 2) {
                fits = false;
                break;
            }
            words << word.toLatin1();
        }
    }
    if (!fits)
        words = EncodedWords(line); // the space between two encoded words is not text
    QByteArray field = name + ':';
    qsizetype lineLength = field.size();
    bool first = true;
    for (const QByteArray& word : words) {
        if (!first && lineLength + 1 + word.size() > kFoldedLine) {
            field += "\r\n";
            lineLength = 0;
        }
        field += ' ' + word;
        lineLength += 1 + word.size();
        first = false;
    }
    return field;
}

QString VisibleText(const QString& text) {
    if (!HasControlCharacters(text))
        return text;
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = EscapeControlCharacters(line);
    return lines.join(QLatin1Char('\n'));
}

} // namespace HeaderText
