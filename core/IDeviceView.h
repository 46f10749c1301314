#pragma once

#include "core/Conversions.h"
#include "core/TSettings.h"

#include <QString>

// What the device state's setters do on screen. It only shows: nothing here reads a control.
// Implemented by the main window; every call arrives on the UI thread. A refresh that can fail
// throws Failure, which ends the decoding of the message being applied.
class IDeviceView {
public:
    virtual ~IDeviceView() = default;

    virtual void GUIStato() = 0; // status text from the current state
    virtual void SetStartButtonEnabled(bool enabled) = 0;
    virtual void ApplyPhaseColors(int phase) = 0;
    virtual void ShowTemperature() = 0; // ring centre text, dial caption and value
    virtual void ShowSetPointNeedle(float setPoint) = 0;
    virtual void ShowTimeToEnd() = 0; // ring caption and value; may throw
    virtual void ShowPowerOn(bool on) = 0;
    virtual void ShowAlarms(qint32 code) = 0; // alarm tiles, their log lines, the banner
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
