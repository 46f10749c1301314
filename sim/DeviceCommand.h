#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <optional>

// One command datagram, checked and converted; garbage becomes Kind::Invalid with a reason.
struct DeviceCommand {
    enum class Kind {
        Invalid,
        Run,
        Pause,
        Stop,
        SelectPhase, // "FASE=1", "FASE=2"
        SetPoint,    // "SPT1=", "SPT2="
        Duration,    // "D1=", "D2="
        SoundVolume, // "VOL="
        StirMax,     // "STIRMAX="
        StirMin,     // "STIRMIN="
        StirInc,     // "STIRINC="
        ClearError,
        Fan, // "FAN="
        Reboot,
        Ota,   // fetch the firmware image now
        Query, // "P?"
        Who,
        Prepare, // "PREP=" + name
        Json,
        ConsoleAddress, // "STAIP="
        DebugAddress,   // "DBGIP="
        OtaAddress,     // "OTA="
    };

    static constexpr int kMaxDatagram = 512;    // longer datagrams are not commands
    static constexpr int kMaxNameLength = 64;   // a preparation name is cut here
    static constexpr double kMinSetPoint = 0.0; // degrees Celsius the heater can be asked for
    static constexpr double kMaxSetPoint = 300.0;
    static constexpr int kMaxDuration = 86399; // the console shows durations as a time of day

    Kind kind = Kind::Invalid;
    int phase = 0;        // SelectPhase, SetPoint, Duration: 1 or 2
    double setPoint = 0;  // SetPoint, degrees Celsius
    qint32 integer = 0;   // Duration seconds, the settings, Fan
    QString text;         // Prepare: the name (capped)
    QHostAddress address; // address commands: null means "the sender"
    QString error;        // Invalid: why, for the log

    static DeviceCommand parse(const QByteArray& datagram);

    // "62,5" and "62.5" alike, optional sign and exponent; empty on anything else.
    static std::optional<double> parseDecimal(const QString& text);
    // Decimal digits with an optional leading "-", within 32 bits.
    static std::optional<qint32> parseInteger(const QString& text);
};
