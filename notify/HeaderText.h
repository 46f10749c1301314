#pragma once

#include <QByteArray>
#include <QString>

// Text for a header line of an e-mail or an HTTP request (a subject, ntfy's title): one line,
// ASCII as it is, anything else as RFC 2047 encoded words ("=?UTF-8?B?…?="), which mail readers
// and ntfy decode. Nothing in it can end the header or start another.
namespace HeaderText {

// Control characters (line breaks among them) become spaces.
QString OneLine(const QString& text);
QByteArray Encode(const QString& text);
// A whole mail header field, "Name: value", folded as RFC 5322 asks: lines of at most 78
// characters (the first may hold the name and one word beyond), never over 998 whatever the text.
// Plain ASCII is folded at its spaces; text with a word too long for a line, or anything not
// ASCII, goes as encoded words, which a reader joins back without the folds.
QByteArray Field(const QByteArray& name, const QString& text);

// A message body written with its control characters visible, as the logs write them ("\x1b",
// "\r"); its line feeds stay line breaks.
QString VisibleText(const QString& text);

} // namespace HeaderText
