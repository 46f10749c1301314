#pragma once

#include "sim/DeviceSettings.h"
#include "sim/PhaseParameters.h"
#include "sim/StatusFields.h"

#include <QByteArray>
#include <QString>

// The texts the device sends, in the columns the console cuts them at. Any thread.
namespace DeviceMessages {

// "#", 30 characters: run letter, phase, temperature, set point, seconds left, flags, alarm code.
QByteArray status(const StatusFields& fields);

// "@", 24 characters: duration and set point of phase 1, then of phase 2.
QByteArray phaseParameters(const PhaseParameters& parameters);

QByteArray firmwareVersion(const QString& version); // "." + version
QByteArray deviceName(const QString& name);         // "$" + name
QByteArray preparation(const QString& name); // "PREP=" + name, the console drops five characters
QByteArray settings(const DeviceSettings& settings); // one-line JSON object

// Five characters with one decimal and leading zeros ("025.3"); "  nan" for a missing reading.
QByteArray fixedDecimal(double value, bool valid = true);

// Five digits with leading zeros, clamped to what five digits hold.
QByteArray fixedSeconds(int seconds);

// 7-bit ASCII on the wire: every other character travels as "?".
QByteArray toAscii(const QString& text);

// A received datagram made safe for a log line: control and high bytes escaped, length capped.
QString printable(const QByteArray& data, int maxChars = 80);

} // namespace DeviceMessages
