#pragma once

#include "core/IDeviceView.h"

// The screen of a console that has no window yet: the state changes, nothing is shown.
class NullDeviceView final : public IDeviceView {
public:
    void GUIStato() override {}
    void SetStartButtonEnabled(bool) override {}
    void ApplyPhaseColors(int) override {}
    void ShowTemperature() override {}
    void ShowSetPointNeedle(float) override {}
    void ShowTimeToEnd() override {}
    void ShowPowerOn(bool) override {}
    void ShowAlarms(qint32) override {}
    void ShowPhaseSetPoint(int, double) override {}
    void ShowPhaseDuration(int, const TTime&) override {}
    bool OpenSettingsEditor(const TSettings&) override { return false; }
    void AddTrendValue(float) override {}
    void ClearPhase1bEnabler() override {}
};
