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

} // namespace HeaderText
