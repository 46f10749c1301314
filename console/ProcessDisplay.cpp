/*
 * Maps device-state values onto the ring, dial, trend, status bar and summary widgets held in
 * Widgets. GUIStato writes the run-state text and the ring's border. ApplyPhaseColors then paints
 * every widget in the phase's accent, which replaces that border. ShowTemperature caches the last
 * phase and set point so its captions are rebuilt only on change. AddTrendValue keeps the trend at
 * a fixed length behind two leading anchor entries.
 */
#include "console/ProcessDisplay.h"

#include "console/FormatTemperature.h"
#include "console/panels/PhaseSummaryPanel.h"
#include "console/panels/StatusBar.h"
#include "console/widgets/CircularGauge.h"
#include "console/widgets/CircularProgress.h"
#include "console/widgets/TrendIndicator.h"

#include <cstring>

namespace {

const QColor kWhite(0xFFFFFFFF);
const QColor kHeaterOn(0xFFBDBDBD);
const QColor kHeaterOff(0xFF46495E);

} // namespace

ProcessDisplay::ProcessDisplay(Widgets widgets)
    : m_w(widgets) {
    // The trend holds 241 entries from the start. AddTrendValue appends one value and removes
    // another, so the count stays at 241.
    QList<double> initial(kTrendEntries, 0.0);
    initial[0] = 200; // with the 0 after it, the scale always spans 0 to 200
    m_w.trend->setValues(initial);
}

// Phases 1 and 2 have their own accents. Any other phase, including 0, 3 and negative values, gets
// the third.
QColor ProcessDisplay::AccentFor(int phase) {
    if (phase == 1)
        return QColor(0xFF71AD9E);
    if (phase == 2)
        return QColor(0xFF3C685A);
    return QColor(0xFFA77464);
}

// Not running takes precedence over paused, so paused with running false still gives the stopped
// border.
QColor ProcessDisplay::RunStateBorder(bool running, bool paused) {
    if (!running)
        return QColor(0xFF000000);
    return paused ? QColor(0xFFFFFF00) : QColor(0xFFB0E0E6);
}

// Examples: running, unpaused, phase 2 with preparation "X" gives "IN ESECUZIONE\r\nFASE
// 2\r\n\"X\"". Running in phase 0 gives no FASE line. A stop in phase 3 gives "FINE", and a stop
// in any other phase gives "PRONTO", each followed by the suffix.
void ProcessDisplay::GUIStato(const RunState& run) {
    QString suffix;
    if (!run.preparation.isEmpty())
        suffix = QStringLiteral("\r\n\"") + run.preparation + QLatin1Char('"');
    const QString b = run.phase1b ? QStringLiteral("b") : QString();
    const QString phase = QString::number(run.phase);
    QString text;
    if (!run.running) {
        text = (run.phase == 3 ? QStringLiteral("FINE") : QStringLiteral("PRONTO")) + suffix;
    } else if (run.paused) {
        text = QStringLiteral("IN PAUSA FASE ") + phase + b + suffix;
    } else {
        text = QStringLiteral("IN ESECUZIONE");
        if (run.phase > 0)
            text += QStringLiteral("\r\nFASE ") + phase + b;
        text += suffix;
    }
    m_w.ring->setBorderColor(RunStateBorder(run.running, run.paused));
    // The pause image is shown only while running and not paused.
    m_w.status->showPauseImage(run.running && !run.paused);
    m_w.status->setStatusText(text);
}

void ProcessDisplay::ApplyPhaseColors(int phase) {
    m_w.summary->applyTileColors();
    const QColor accent = AccentFor(phase);
    m_w.ring->setBorderColor(accent); // also after GUIStato: a complete message ends in the accent
    m_w.dial->setBorderColor(accent);
    m_w.ring->setFillColor(accent);
    m_w.ring->setTickTextColor(kWhite);
    m_w.ring->setIndicatorColor(accent);
    m_w.dial->setReadoutTextColor(kWhite);
    m_w.dial->setDivisionColor(kWhite);
    m_w.dial->setSetPointColor(accent);
    m_w.dial->setSetPointShineColor(accent);
    m_w.dial->setSetPointSecondShineColor(accent);
    m_w.dial->setCaptionColor(kWhite);
    m_w.dial->setSubdivisionColor(kWhite);
    m_w.dial->setScaleLabelColor(kWhite);
    m_w.trend->setBarColor(accent);
    m_w.trend->setValueTextColor(accent);
    m_w.status->setAccent(accent);
}

void ProcessDisplay::ShowTemperature(int phase, bool phase1b, float temperature,
                                     float currentSetPoint) {
    // With every status message: the texts are made again only when what they show changed.
    if (!m_shownPhase || *m_shownPhase != std::pair(phase, phase1b)) {
        m_shownPhase = std::pair(phase, phase1b);
        m_w.ring->setCentreText(QStringLiteral("Fase ") + QString::number(phase) +
                                (phase1b ? QStringLiteral("b") : QString()));
    }
    const double setPoint = currentSetPoint;
    // The set point is compared byte for byte, not with ==. A NaN set point therefore matches its
    // cached copy and is not reformatted on every message. 0.0 and -0.0 count as different, though
    // both format as "0 °C".
    if (!m_shownSetPoint || std::memcmp(&*m_shownSetPoint, &setPoint, sizeof setPoint) != 0) {
        m_shownSetPoint = setPoint;
        m_w.dial->setCaption(QStringLiteral("Set point\r\n") + FormatTemperature(setPoint));
    }
    m_w.dial->setValue(temperature);
}

void ProcessDisplay::ShowSetPointNeedle(float setPoint) {
    m_w.dial->setSetPoint(setPoint);
}

void ProcessDisplay::ShowTimeToEnd(int phase, qint32 timeLeft, std::optional<float> percent) {
    // In phase 0 or below, the ring shows zero time and zero progress, and any percent is ignored.
    if (phase <= 0) {
        m_w.ring->setCaption(QStringLiteral("Tempo restante 00:00:00"));
        m_w.ring->setValue(0);
        return;
    }
    // A time that is no time of day shows none; the session has said so in the operator log.
    m_w.ring->setCaption(QStringLiteral("Tempo restante ") +
                         TrySeconds2Text(timeLeft).value_or(QStringLiteral("--:--:--")));
    // Without a percent, the ring keeps its previous value and only the caption changes.
    if (percent)
        m_w.ring->setValue(*percent);
}

void ProcessDisplay::ShowPowerOn(bool on) {
    m_w.dial->setNeedleInnerColor(on ? kHeaterOn : kHeaterOff);
}

void ProcessDisplay::ShowPhaseSetPoint(int phase, double setPoint) {
    m_w.summary->setSetPointText(phase, FormatTemperature(setPoint));
}

void ProcessDisplay::ShowPhaseDuration(int phase, const TTime& duration) {
    m_w.summary->setDurationText(phase, duration.toString(QStringLiteral("HH:mm:ss")));
}

// Indexes 0 and 1 hold the 200 and 0 scale anchors, so removeAt(2) drops the oldest measured
// value. Example: 241 entries, append gives 242, which is above 240, and the removal brings it
// back to 241.
void ProcessDisplay::AddTrendValue(double temperature) {
    m_w.trend->setValueText(temperature);
    m_w.trend->append(temperature);
    if (m_w.trend->values().size() > kTrendEntries - 1)
        m_w.trend->removeAt(2); // the two fixed entries stay; the oldest value goes
}
