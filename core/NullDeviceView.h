#pragma once

#include "core/IDeviceView.h"

// The screen of a console that has no window yet: the state changes, nothing is shown, and the
// phase 1b editor reads as not enabled.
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
    bool OpenSettingsEditor() override { return false; }
    void AddTrendValue(float) override {}
    bool Phase1b() const override { return false; }
    TTime Phase1bDuration() const override { return TTime(0, 0); }
    float Phase1bSetPoint() const override { return 0; }
    void ClearPhase1bEnabler() override {}
    void EditPH1(const TTime&, float) override {}
};
