#pragma once

#include <QByteArray>
#include <QString>
#include <ostream>

// GoogleTest finds these by argument lookup, so failures show Qt strings as text.
void PrintTo(const QString& text, std::ostream* out);
void PrintTo(const QByteArray& bytes, std::ostream* out);
