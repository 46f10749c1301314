#pragma once

#include <QMetaType>
#include <QString>

// What the console's listeners (the window, the preparation record, the lab-network publishers)
// hear of the process, as plain values. The session emits them as typed signals; none of the
// listeners reaches into another.

// Who sent a command: the operator's click, a later step of a sequence the operator started, the
// companion program, or the console itself (its greeting, discovery, phase 1b, the watchdog).
enum class CommandOrigin { Console, Operator, TimedStep, Companion };

// One decoded status message, as the device state holds it right after the message.
struct StatusSample {
    bool running = false;
    bool paused = false;
    int phase = 0;
    float temperature = 0;
    float setPoint = 0;
    qint32 timeLeft = 0; // seconds
    bool heater = false;
    bool stirrer = false;
    qint32 alarmCode = 0;
    bool temperatureRead = true; // false for a "nan" reading, shown as 0
    QString raw;                 // the message as received
};

QString CommandOriginName(CommandOrigin origin); // "console", "operator", "timed-step", "companion"

Q_DECLARE_METATYPE(StatusSample)
Q_DECLARE_METATYPE(CommandOrigin)
