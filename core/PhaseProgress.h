#pragma once

#include "core/Conversions.h"

#include <QString>

// The progress ring's value: the part of the running phase gone, in percent, worked out as the
// device's own arithmetic does (100 - timeLeft * 100 / duration, the product in 32 bits, wrapping).
// 0 before the first phase and when the phase has no duration (phase 3, a duration not set).
// x/0 ("Floating point division by zero") and 0/0 ("Invalid floating point operation") have no
// value: their failure text is returned instead, which the console logs after "tmspPhase ". A
// device that never sent its phases makes every status message such a case, so it is a plain
// answer rather than a thrown exception.
struct PhaseProgress {
    float percent = 0;
    QString failure; // not empty: no value, the ring stays where it is
};

PhaseProgress PhaseProgressPercent(int phase, qint32 timeLeft, const TTime& duration1,
                                   const TTime& duration2);
