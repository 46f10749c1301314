#pragma once

#include "core/Conversions.h"

// The operator's plan for phase 1b: when the device passes from phase 1 to phase 2, phase 1 is
// reprogrammed with this set point and duration and the device sent back to it, once.
struct Phase1bPlan {
    bool enabled = false;
    TTime duration{0, 0};
    double setPoint = 0;

    bool operator==(const Phase1bPlan&) const = default;
};
