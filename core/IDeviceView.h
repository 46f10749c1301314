#pragma once

#include "core/Conversions.h"

#include <QString>

// What the device state's setters do on screen, and the few controls they read.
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
    // A settings reply arrived. Returns true when an editor opens: it opens after the datagram's
    // handling (the device port keeps being read while the operator edits) and reports its end
    // through DeviceController::SettingsEditorClosed().
    virtual bool OpenSettingsEditor() = 0;
    virtual void AddTrendValue(float temperature) = 0; // may throw

    // Phase 1b: the operator's choice and its parameters, and the switch that uses them.
    virtual bool Phase1b() const = 0;
    virtual TTime Phase1bDuration() const = 0;
    virtual float Phase1bSetPoint() const = 0;
    virtual void ClearPhase1bEnabler() = 0;
    virtual void EditPH1(const TTime& duration, float setPoint) = 0;
};
