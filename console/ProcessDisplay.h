#pragma once

#include "core/Conversions.h"

#include <QColor>
#include <optional>
#include <utility>

class CircularGauge;
class CircularProgress;
class DeviceController;
class OperatorLog;
class PhaseSummaryPanel;
class StatusBar;
class TrendIndicator;

// What the device state's changes show: the status text and the start button's image, the phase
// colours, the ring with the time left, the dial with its set point, the summary tiles and the
// trend. Colours and texts are written only when they change, so a flood of status messages
// costs little more than the paints the widgets coalesce to one per frame. UI thread only.
class ProcessDisplay final {
public:
    static constexpr int kTrendEntries = 241;

    struct Widgets {
        CircularProgress* ring;
        CircularGauge* dial;
        TrendIndicator* trend;
        StatusBar* status;
        PhaseSummaryPanel* summary;
    };

    ProcessDisplay(const DeviceController& state, OperatorLog& log, Widgets widgets);

    static QColor AccentFor(int phase);
    static QColor RunStateBorder(bool running, bool paused);

    void GUIStato(bool phase1b);
    void ApplyPhaseColors(int phase);
    void ShowTemperature(bool phase1b);
    void ShowSetPointNeedle(float setPoint);
    void ShowTimeToEnd(); // throws Failure when the time left is not a time of day
    void ShowPowerOn(bool on);
    void ShowPhaseSetPoint(int phase, double setPoint);
    void ShowPhaseDuration(int phase, const TTime& duration);
    void AddTrendValue(double temperature);

private:
    const DeviceController& m_state;
    OperatorLog& m_log;
    Widgets m_w;
    // What ShowTemperature last wrote into the ring's centre and the dial's caption.
    std::optional<std::pair<int, bool>> m_shownPhase;
    std::optional<double> m_shownSetPoint;
};
