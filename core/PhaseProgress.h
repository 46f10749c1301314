#pragma once

#include "core/Conversions.h"

// The progress ring's value: the part of the running phase gone, in percent, worked out as the
// device's own arithmetic does (100 - timeLeft * 100 / duration, the product in 32 bits, wrapping).
// 0 before the first phase and when the phase has no duration (phase 3, a duration not set).
// Throws Failure for x/0 ("Floating point division by zero") and 0/0 ("Invalid floating point
// operation"), which the console logs after "tmspPhase ".
float PhaseProgressPercent(int phase, qint32 timeLeft, const TTime& duration1,
                           const TTime& duration2);
