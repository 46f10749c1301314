#pragma once

#include <QString>
#include <QStringView>

// One message is one line: text from the network or the operator is written into the logs with
// its control characters shown as visible escapes, so a name holding "\r\n" cannot start a line of
// its own and an escape sequence never reaches a terminal raw. Any thread.

// True when `text` holds a character that EscapeControlCharacters changes.
bool HasControlCharacters(QStringView text);

// `text` with CR, LF and tab as "\r", "\n", "\t", the other C0 controls, NUL, DEL and the C1
// controls as "\xHH", and the line and paragraph separators as "\u2028", "\u2029". Everything
// else, the backslash included, is left as it is. Text with nothing to escape is returned as the
// same shared string, without a copy.
QString EscapeControlCharacters(const QString& text);
