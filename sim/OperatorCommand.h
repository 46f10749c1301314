#pragma once

#include "sim/FaultInjector.h"

#include <QString>
#include <QtGlobal>

// One line typed on standard input; a mistake becomes Kind::Invalid with a reason.
struct OperatorCommand {
    enum class Kind {
        Invalid,
        Empty,
        Help,
        Status,
        Quit,
        Silence,    // silence <seconds>
        AlarmSet,   // alarm set <bits> | estop
        AlarmClear, // alarm clear [<bits>]
        Nan,        // nan on|off
        Malformed,  // malformed short|phase|hex|off [percent]
        Loss,       // loss <percent>
        Duplicate,  // dup <percent>
        Flood,      // flood <per second>
        Noise,      // noise <degrees>
        Reboot,
        Send, // send <text>
    };

    static constexpr int kMaxSilenceSeconds = 86400;
    static constexpr int kMaxSendLength = 512;

    Kind kind = Kind::Invalid;
    int number = 0;        // seconds, percent or messages per second
    double value = 0.0;    // Noise
    quint16 bits = 0xffff; // alarm bits
    bool on = false;       // Nan
    FaultInjector::Malform malform = FaultInjector::Malform::None;
    QString text;  // Send
    QString error; // Invalid

    static OperatorCommand parse(const QString& line);
    static QString helpText();
};
