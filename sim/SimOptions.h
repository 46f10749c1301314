#pragma once

#include "sim/FaultInjector.h"

#include <QHostAddress>
#include <QString>
#include <QtGlobal>

// What the simulator is told at start; the defaults are those of a real device.
struct SimOptions {
    QHostAddress bindAddress = QHostAddress(QHostAddress::AnyIPv4);
    quint16 port = 12807;        // where commands arrive
    QHostAddress consoleAddress; // null: learned from discovery or the first command
    quint16 consolePort = 12807; // where protocol messages go
    quint16 debugPort = 12810;   // where debug lines go
    quint16 httpPort = 80;       // the console's firmware server
    QString name = QStringLiteral("Reattore-Sim");
    QString firmware = QStringLiteral("SIM-" CALIDRA_VERSION_TEXT);
    double rate = 4.0;      // status messages per second
    double timeScale = 1.0; // device seconds per wall-clock second
    quint32 seed = 1;
    double noise = 0.0;     // degrees of random reading error
    int rebootSeconds = 3;  // silence after REBOOT
    int silenceSeconds = 0; // silence from the start
    quint16 alarmBits = 0;
    bool nan = false;
    FaultInjector::Malform malform = FaultInjector::Malform::None;
    int malformPercent = 100;
    int lossPercent = 0;
    int duplicatePercent = 0;
    int floodPerSecond = 0;
    bool readStdin = true;
    bool verbose = false; // log every datagram sent as well
};
