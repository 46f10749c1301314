#pragma once

#include "core/Conversions.h"
#include "core/TSettings.h"

#include <QString>
#include <optional>

// The run as the status text shows it.
struct RunState {
    bool running = false;
    bool paused = false;
    int phase = 0;
    bool phase1b = false; // the operator's phase 1b plan is on: phase 1 is shown as "1b"
    QString preparation;  // the name, empty for none
};

// What the device state's setters do on screen, with the values to show. It only shows: nothing
// here reads a control or the device state. Implemented by the main window; every call arrives on
// the UI thread. A refresh that can fail throws Failure, which ends the decoding of the message
// being applied.
class IDeviceView {
public:
    virtual ~IDeviceView() = default;

    virtual void GUIStato(const RunState& run) = 0; // the status text and the start button's image
    virtual void SetStartButtonEnabled(bool enabled) = 0;
    virtual void ApplyPhaseColors(int phase) = 0;
    // The ring's centre ("Fase 1b"), the dial's caption with the set point, and its value.
    virtual void ShowTemperature(int phase, bool phase1b, float temperature, float setPoint) = 0;
    virtual void ShowSetPointNeedle(float setPoint) = 0;
    // The ring's caption with the time left (throws Failure when it is not a time of day) and its
    // value, the part of the phase gone in percent; no value leaves the ring where it is.
    virtual void ShowTimeToEnd(int phase, qint32 timeLeft, std::optional<float> percent) = 0;
    virtual void ShowPowerOn(bool on) = 0;
    virtual void ShowAlarms(qint32 code) = 0; // alarm tiles and the banner
    virtual void ShowPhaseSetPoint(int phase, double setPoint) = 0;
    virtual void ShowPhaseDuration(int phase, const TTime& duration) = 0;
    // A settings reply arrived and was read into `settings`. Returns true when an editor opens
    // on them: it opens after the datagram's handling (the device port keeps being read while the
    // operator edits) and reports its end through ConsoleSession::settingsEditorClosed().
    virtual bool OpenSettingsEditor(const TSettings& settings) = 0;
    virtual void AddTrendValue(float temperature) = 0; // may throw
    // The phase 1b plan has been used: its switch is shown off.
    virtual void ClearPhase1bEnabler() = 0;
};
