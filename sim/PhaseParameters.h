#pragma once

// Set points and durations of the two phases; short defaults, so a newcomer sees a whole run.
struct PhaseParameters {
    int duration1 = 600;     // seconds
    double setPoint1 = 60.0; // degrees Celsius
    int duration2 = 600;
    double setPoint2 = 80.0;

    friend bool operator==(const PhaseParameters&, const PhaseParameters&) = default;
};
