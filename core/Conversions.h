#pragma once

#include "core/Failure.h"

#include <QByteArray>
#include <QString>
#include <QTime>
#include <optional>

// Conversion and time helpers of the device protocol. They keep no state and never
// read the process locale, so any thread may call them. The strict ones throw ConversionError.

using TTime = QTime; // a duration as a time of day, 00:00:00 .. 23:59:59

// Lenient whole number: blanks, sign, decimal or "$"/"0x" hexadecimal digits; never throws.
qint32 ParseSeconds(const QString& text);
// DotToComma, then a decimal number in the Italian format; 0 on any failure; never throws.
float ParseDecimal(const QString& text);
// "$" + text as 1 to 8 hexadecimal digits; throws ConversionError "'$text' is not a valid integer
// value".
qint32 HexToInt(const QString& text);
// Every "." becomes ",".
QString DotToComma(const QString& text);
// Optional sign and decimal digits, whole text, 32-bit range; throws ConversionError
// "'text' is not a valid integer value for Integer type".
qint32 ParseInteger(const QString& text);
// Same rule as ParseInteger; false (value untouched) instead of throwing.
bool TryParseInteger(const QString& text, qint32& value);
// Throws ConversionError("Invalid argument to time encode") when seconds < 0 or >= 86400.
TTime Seconds2Time(qint32 seconds);
// "hh:nn:ss"; throws like Seconds2Time.
QString Seconds2Text(qint32 seconds);
// "hh:nn:ss", or none for a time Seconds2Time refuses: for the display, which must not throw.
std::optional<QString> TrySeconds2Text(qint32 seconds);
// Whole seconds of the time of day as five digits (milliseconds dropped); an invalid QTime is
// 00:00:00.
QString Time2SecondsText(const TTime& duration);
// Left-pads with "0" to lunghezza characters; a longer text gives the empty text.
QString Completa(const QString& valore, int lunghezza);
QString Completa(qint32 valore, int lunghezza);
// The general floating-point format for set points: at most 15 significant digits, "," decimal
// separator.
QString FormatSetPoint(double value);
// One byte per character: 0..127 the same code, 128..255 U+FFFD.
QString DecodeAscii(const QByteArray& bytes);
// One byte per character: below 128 the same code, anything else "?".
QByteArray EncodeAscii(const QString& text);
// EncodeAscii(DecodeAscii(bytes)) without the text in between: a byte above 127 becomes "?".
QByteArray AsciiRoundTrip(const QByteArray& bytes);
