/*
 * Test double for IDeviceView: each override records what it was asked, and for GUIStato and
 * ShowTemperature part of the state it saw, into public lists that tests read back after driving
 * the device state. Flags let a test make two calls throw Failure or make the settings editor
 * refuse to open.
 */
#pragma once

#include "core/DeviceController.h"
#include "core/Failure.h"
#include "core/IDeviceView.h"

#include <QStringList>

// Records what the device state's setters ask of the screen, with the state they saw.
class FakeDeviceView final : public IDeviceView {
public:
    DeviceController* controller = nullptr;
    // Call order as strings, with the phase or alarm code appended where the method takes one.
    QStringList calls;
    QList<float> trend;
    QList<float> dialCaptionSetPoints; // CurrentSetPoint as seen by each temperature refresh
    // One entry per GUIStato call, in the same order as its entries in calls.
    QList<bool> statusPausedSeen;
    QList<int> statusPhaseSeen;
    // The percent of every ShowTimeToEnd call, nullopt included.
    QList<std::optional<float>> ringPercents;
    // Only the last value set is kept; nothing is added to calls.
    bool startEnabled = true;
    // ShowTimeToEnd throws after recording the call and its percent, while AddTrendValue throws
    // before recording, so trend holds only values that went through.
    bool throwOnTimeToEnd = false;
    bool throwOnTrend = false;
    // Returned by OpenSettingsEditor, so a test can have the editor not open.
    bool editorOpens = true;

    void GUIStato(const RunState& run) override {
        calls << QStringLiteral("GUIStato");
        statusPausedSeen << run.paused;
        statusPhaseSeen << run.phase;
    }
    void SetStartButtonEnabled(bool enabled) override { startEnabled = enabled; }
    void ApplyPhaseColors(int phase) override {
        calls << QStringLiteral("ApplyPhaseColors(%1)").arg(phase);
    }
    void ShowTemperature(int, bool, float, float setPoint) override {
        calls << QStringLiteral("ShowTemperature");
        dialCaptionSetPoints << setPoint;
    }
    void ShowSetPointNeedle(float) override { calls << QStringLiteral("ShowSetPointNeedle"); }
    void ShowTimeToEnd(int, qint32, std::optional<float> percent) override {
        calls << QStringLiteral("ShowTimeToEnd");
        ringPercents << percent;
        if (throwOnTimeToEnd)
            throw Failure(QStringLiteral("progress failed"));
    }
    void ShowPowerOn(bool) override { calls << QStringLiteral("ShowPowerOn"); }
    void ShowAlarms(qint32 code) override { calls << QStringLiteral("ShowAlarms(%1)").arg(code); }
    void ShowPhaseSetPoint(int phase, double) override {
        calls << QStringLiteral("ShowPhaseSetPoint(%1)").arg(phase);
    }
    void ShowPhaseDuration(int phase, const TTime&) override {
        calls << QStringLiteral("ShowPhaseDuration(%1)").arg(phase);
    }
    bool OpenSettingsEditor(const TSettings&) override {
        calls << QStringLiteral("OpenSettingsEditor");
        return editorOpens;
    }
    void AddTrendValue(float temperature) override {
        if (throwOnTrend)
            throw Failure(QStringLiteral("trend failed"));
        trend << temperature;
    }
    void ClearPhase1bEnabler() override { calls << QStringLiteral("ClearPhase1bEnabler"); }
};
