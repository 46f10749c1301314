#pragma once

#include "core/IDeviceView.h"

// The screen of a console that has no window yet: the state changes, nothing is shown.
class NullDeviceView final : public IDeviceView {
public:
    void GUIStato(const RunState&) override {}
    void SetStartButtonEnabled(bool) override {}
    void ApplyPhaseColors(int) override {}
    void ShowTemperature(int, bool, float, float) override {}
    void ShowSetPointNeedle(float) override {}
    void ShowTimeToEnd(int, qint32, std::optional<float>) override {}
    void ShowPowerOn(bool) override {}
    void ShowAlarms(qint32) override {}
    void ShowPhaseSetPoint(int, double) override {}
    void ShowPhaseDuration(int, const TTime&) override {}
    bool OpenSettingsEditor(const TSettings&) override { return false; }
    void AddTrendValue(float) override {}
    void ClearPhase1bEnabler() override {}
};
