#pragma once

#include "core/LocalClock.h"
#include "core/NotifySettings.h"

#include <QDateTime>
#include <QHostAddress>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

// Every port, folder and interval the console uses, built once at start-up and passed down.
// The defaults are the production values; tests build their own with ephemeral ports, temporary
// folders and short intervals.
struct ConsoleConfig {
    using Clock = LocalClock;
    using Millis = std::chrono::milliseconds;

    // Device link.
    quint16 devicePort = 12807;        // where the console listens for the device
    quint16 deviceCommandPort = 12807; // where commands reach the device
    quint16 debugPort = 12810;         // the device's debug stream
    quint16 companionInPort = 15555;   // commands from the companion program
    QHostAddress companionOutAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 companionOutPort = 15556; // copies of device messages for the companion program
    quint16 httpPort = 80;            // firmware image server
    QHostAddress httpAddress = QHostAddress(QHostAddress::Any);

    // Discovery broadcasts.
    QHostAddress broadcastAddress = QHostAddress(QHostAddress::Broadcast);
    quint16 broadcastPort = 12807;

    // Timing.
    Millis whoDelay{1000};             // "WHO" after the first datagram
    Millis discoveryStep1{1000};       // after "STAIP=*"
    Millis discoveryStep2{1000};       // after "DBGIP=*"
    Millis discoveryStep3{5000};       // after "OTA=*"
    Millis discoveryStep4{10000};      // after "WHO"
    Millis watchdogInterval{5000};     // liveness tick
    Millis startupDelay{1000};         // the one-shot start-up timer
    Millis registryWriteSpacing{1000}; // Devices.json is rewritten at most this often
    Millis commandSpacing{1200};       // set point then duration; command list lines
    Millis runDelay{1200};             // "RUN" after the start button
    Millis settingsSpacing{1000};      // the four settings written back
    Millis settingsButtonDelay{2000};  // the settings button re-enabled
    Millis recordFlushInterval{1000};  // the preparation record is written at most this often
    // A preparation a console left open (it died while the device ran) goes on when the device is
    // heard running within this time of its last sample; otherwise it ends interrupted.
    Millis resumeWindow{30 * 60 * 1000};

    // The preparation record (<documents>/Calidra/registro.sqlite); off for a replay.
    bool record = true;
    // Who gives the operator's commands, where a lab shares one account ([Record] Operator=);
    // empty: the operating system's user name.
    QString recordOperator;
    // A replay of a recorded preparation: no port is opened, nothing is sent, no traffic log or
    // record is written.
    bool replay = false;

    // Display: the ring and dial glide and alarm colours cycle; off for slow machines.
    bool animations = true;

    // Folders. Empty means "ask the system": the executable's folder, the user's documents folder,
    // the process's current directory, the user's configuration folder, the user's data folder.
    QString exeDir;
    QString documentsDir;
    QString currentDir;
    QString configDir;
    QString userDataDir;
    // Empty means "ask the file system"; tests set it to try a read-only install as any user.
    std::optional<bool> exeDirWritable;

    // Local time; replaced in tests to cross midnight without waiting for it.
    Clock now;

    // The maintenance password as calidra.ini stores it (a salted hash only): the one-key form
    // in the hash alone, or the older salt and hash pair (see MaintenancePassword).
    QString maintenancePasswordHash;
    QString maintenancePasswordSalt;

    // The lab network, read-only and off unless configured: the status page, its JSON and metrics
    // ([Web], port 0 = off) and MQTT publishing ([Mqtt], no host = off).
    quint16 webPort = 0;
    QHostAddress webAddress = QHostAddress(QHostAddress::Any);
    QString webAccessToken;             // empty: no token asked
    bool webAccessTokenRefused = false; // one was given that cannot be used: no page at all
    bool webLabBoard = false; // "/lab": every reactor on the broker under the same topic root
    QString webPageUrl;       // the page's address as others reach it; empty: from the address
    QString mqttHost;
    quint16 mqttPort = 1883;
    QString mqttClientId;    // empty: "calidra-<host name>"
    QString mqttTopicPrefix; // empty: "calidra/<registry name of the device>"
    QString mqttUsername;
    QString mqttPassword;
    QString mqttCaFile;            // TLS when set
    int mqttKeepAliveSeconds = 15; // the broker says the last will after 1.5 times this

    // Notifications by webhook and e-mail ([Notify]); off unless a webhook or SMTP server is set.
    NotifySettings notify;

    QString exeDirOrDefault() const;
    QString documentsDirOrDefault() const;
    QString currentDirOrDefault() const;
    QString configDirOrDefault() const;
    QString userDataDirOrDefault() const;

    // Where calidra.ini and Devices.json (settings) and firmware.bin (data) live, each ending in a
    // separator. A portable install keeps them beside the executable; when the executable's folder
    // exists and the user cannot write it (a system install under /usr/bin) they move to the
    // user's <config>/Ostrani/Calidra/ and <data>/Ostrani/Calidra/, created when first asked for.
    bool exeDirIsWritable() const;
    QString settingsDirOrDefault() const;
    QString dataDirOrDefault() const;
};
