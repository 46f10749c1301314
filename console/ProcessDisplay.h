#pragma once

#include "core/Conversions.h"
#include "core/IDeviceView.h"

#include <QColor>
#include <optional>
#include <utility>

class CircularGauge;
class CircularProgress;
class PhaseSummaryPanel;
class StatusBar;
class TrendIndicator;

// What the device state's changes show, from the values they hand over: the status text and the
// start button's image, the phase colours, the ring with the time left, the dial with its set
// point, the summary tiles and the trend. Colours and texts are written only when they change, so
// a flood of status messages costs little more than the paints the widgets coalesce to one per
// frame. UI thread only.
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

    explicit ProcessDisplay(Widgets widgets);

    static QColor AccentFor(int phase);
    static QColor RunStateBorder(bool running, bool paused);

    void GUIStato(const RunState& run);
    void ApplyPhaseColors(int phase);
    void ShowTemperature(int phase, bool phase1b, float temperature, float setPoint);
    void ShowSetPointNeedle(float setPoint);
    // Throws Failure when the time left is not a time of day.
    void ShowTimeToEnd(int phase, qint32 timeLeft, std::optional<float> percent);
    void ShowPowerOn(bool on);
    void ShowPhaseSetPoint(int phase, double setPoint);
    void ShowPhaseDuration(int phase, const TTime& duration);
    void AddTrendValue(double temperature);

private:
    Widgets m_w;
    // What ShowTemperature last wrote into the ring's centre and the dial's caption.
    std::optional<std::pair<int, bool>> m_shownPhase;
    std::optional<double> m_shownSetPoint;
};
