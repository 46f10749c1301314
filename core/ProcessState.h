#pragma once

#include "core/ProcessEvents.h"

#include <QString>
#include <map>
#include <optional>

// What the device is and what it is doing, as the process fold (PreparationTracker) keeps it:
// updated once per event, before any listener hears the event, and handed to every listener with
// it. Listeners read it and keep no copy; every episode (an alarm, the emergency stop, a link
// loss, a run and its outcome) is decided here once, so the record, the page, MQTT, the board, the
// notifications and the metrics cannot disagree. UI thread only.

// A run of the device, from its preparation's start to its end.
struct ProcessRun {
    qint64 serial = 0;        // this console's number for it: events name their run by it
    std::optional<qint64> id; // the record's id; none without a record
    QString name;
    qint64 startedMs = 0;
    bool resumed = false; // left open by a console that stopped, and taken up again
    bool sawRun = false;  // the device was heard running in it
    qint64 samples = 0;
    std::optional<float> highestTemperature; // none: no temperature read
    int alarmsRaised = 0;
    // Ended: how and when (on the device). Empty while it is open.
    QString outcome;
    qint64 endedMs = 0;
};

// An alarm bit set in the status messages, from when it rose until it clears.
struct AlarmEpisode {
    qint64 sinceMs = 0;
    qint64 run = 0; // the run it rose in (its serial); 0: none
    // Already set when the record last heard the device, before this console started: an
    // episode that began earlier, not a new one.
    bool carried = false;
};

// The device's emergency stop, from the first status message that shows it until the operator
// acknowledges it.
struct EmergencyEpisode {
    bool active = false;
    qint64 sinceMs = 0;
    qint64 run = 0; // the run it stopped (its serial); 0: none
    bool carried = false;
};

struct ProcessState {
    DeviceContext device; // names, address, firmware, phase parameters

    bool linkUp = false;                    // the device is heard
    std::optional<qint64> linkLostSinceMs;  // lost, since when; none: up or never heard
    std::optional<StatusSample> lastSample; // none before the first status message
    qint64 lastSampleMs = 0;

    QString preparationName;           // the name the console holds and shows; empty: none
    std::optional<ProcessRun> run;     // the open run
    std::optional<ProcessRun> lastRun; // the run that ended last, with its outcome

    std::map<qint32, AlarmEpisode> alarms; // by bit
    EmergencyEpisode emergency;

    quint64 commandsSent = 0;
    quint64 statusMessages = 0;

    bool running() const { return lastSample && lastSample->running; }
    int phase() const { return lastSample ? lastSample->phase : 0; }
    // The run with this serial: the open one or the one that ended last; null for neither.
    const ProcessRun* runOf(qint64 serial) const;
};
