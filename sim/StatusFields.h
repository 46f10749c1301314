#pragma once

#include <QtGlobal>

// What one status message reports, before it is laid out in its fixed columns.
struct StatusFields {
    char runLetter = 'S';         // 'R' running, 'P' paused, 'S' stopped
    int phase = 0;                // 0 idle, 1 and 2 the timed phases, 3 finished
    double temperature = 20.0;    // degrees Celsius
    bool temperatureValid = true; // false: the probe gives no reading ("nan")
    double setPoint = 0.0;        // degrees Celsius, the one in force
    int secondsLeft = 0;          // in the current phase
    bool heating = false;
    bool stirring = false;
    quint16 alarmCode = 0;

    friend bool operator==(const StatusFields&, const StatusFields&) = default;
};
