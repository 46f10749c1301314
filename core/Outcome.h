#pragma once

#include <QString>

// How a preparation ended: decided once by the process fold, stored in the record by these names
// and shown everywhere (history, PDF, page, board, MQTT, notifications) with the one Italian text
// below. A record written before keeps its names: none of them changes meaning.
namespace Outcome {
inline const QString Completed = QStringLiteral("completed");    // phase 3 or a stop by itself
inline const QString Stopped = QStringLiteral("stopped");        // "STOP" sent
inline const QString DeviceLost = QStringLiteral("device_lost"); // link lost while running
inline const QString ConsoleClosed = QStringLiteral("console_closed");
inline const QString Renamed = QStringLiteral("renamed"); // another name given while it was open
// The console died while it ran and the device was not heard running again in time.
inline const QString Interrupted = QStringLiteral("interrupted");
// The device's emergency stop ended it, at the stop's time (whenever it was acknowledged).
inline const QString EmergencyStopped = QStringLiteral("emergency_stopped");
QString Italian(const QString& outcome); // "completata", "fermata", ...
} // namespace Outcome
