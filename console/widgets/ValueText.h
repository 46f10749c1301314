#pragma once

#include <QString>

// How the painted widgets write numbers. Every function accepts any double, NaN and infinities
// included, and never converts an out-of-range value to an integer type.

// The dial's digital readout: three integer digits with leading zeros and two decimals
// ("025.46"); negatives as "-05.00"; clamped to "-99.99".."999.99"; "---.--" when not finite.
QString FormatReadout(double value);

// The ring's value text: the value rounded to a whole number (halves to even) and "%", unclamped
// ("130%", "-12%"); "--%" when not finite.
QString FormatPercent(double value);

// The trend's value text: a whole number (halves away from zero), no separators; "---" when not
// finite.
QString FormatWholeNumber(double value);
