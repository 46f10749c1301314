#pragma once

#include "record/RecordTypes.h"

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <optional>
#include <vector>

// The full-run chart of a preparation, painted with QPainter for the history window and the PDF
// report alike: temperature, the set point as the steps the device holds, the phases as bands in
// the console's phase colours, alarms (raised and cleared told apart, by their label), operator
// commands and notes as markers, and a legend above. A reference run may be drawn under it in a
// muted colour, aligned at its start or at the start of its phase 1. Whatever the run's length, a
// paint visits the samples of the visible span once and draws one minimum-maximum stroke per pixel
// column, so a 12-hour run (170,000 samples) costs what a few thousand points would. Times on the
// axis, in the markers and in the readout are the local time where the run was recorded.
class RunChart final {
public:
    struct Palette {
        QColor background{0x1E, 0x1F, 0x29};
        QColor text{0xE0, 0xE0, 0xE0};
        QColor grid{0x46, 0x49, 0x5E};
        QColor temperature{0xFF, 0x8C, 0x42};
        QColor setPoint{0xB0, 0xE0, 0xE6};
        QColor reference{0x8A, 0x8D, 0xA0};
        QColor alarm{0xE0, 0x40, 0x40};
        QColor cleared{0x5C, 0xC8, 0x7A};
        QColor command{0xFF, 0xFF, 0x00};
        QColor note{0x6C, 0xA8, 0xFF};
    };
    static Palette Dark() { return {}; }
    static Palette Light(); // for paper

    enum class MarkerKind { AlarmRaised, AlarmCleared, Emergency, Acknowledged, Command, Note };
    struct Marker {
        double t = 0; // seconds from the first sample
        MarkerKind kind = MarkerKind::Command;
        QString text;
        bool alarm() const { return kind != MarkerKind::Command && kind != MarkerKind::Note; }
    };

    // What the chart says at a moment: the sample at or just before it, and the reference's.
    struct Readout {
        qint64 timeMs = 0;
        std::optional<double> temperature;
        std::optional<double> setPoint;
        bool hasReference = false;
        std::optional<double> reference;
    };

    RunChart() = default;
    // Times are labelled in the local time where the run was recorded (`utcOffset`).
    RunChart(const std::vector<SampleRow>& samples, const std::vector<EventRow>& events,
             qint32 utcOffset);

    // The reference run drawn under this one: aligned at both runs' start, or at the start of
    // both runs' phase 1 (where either has none, at the start). `label` names it in the legend.
    void setReference(const std::vector<SampleRow>& samples, bool alignPhase1,
                      const QString& label);
    bool hasReference() const { return !m_refT.empty(); }
    bool referenceAlignedAtPhase1() const { return m_refAtPhase1; }
    QString referenceLabel() const { return m_refLabel; }
    // Seconds from the first sample to the reference's own first sample, as drawn.
    double referenceShift() const { return m_refShift; }

    bool empty() const { return m_t.empty(); }
    double duration() const { return m_t.empty() ? 0 : m_t.back(); }
    qint64 originMs() const { return m_origin; }
    qint32 utcOffset() const { return m_utcOffset; }
    const std::vector<Marker>& markers() const { return m_markers; }
    static QColor PhaseColor(int phase); // the console's phase colours
    // Seconds from the first sample to the first one running in phase 1.
    static std::optional<double> Phase1Start(const std::vector<SampleRow>& samples);

    Readout readout(double t) const;
    // "09:12:30 · Temperatura 58,3 °C · Set point 60,0 °C · Riferimento 57,9 °C"
    QString readoutText(double t) const;

    // Paints seconds [from, to] of the run into `area` (legend, axes and labels included).
    void paint(QPainter& painter, const QRectF& area, double from, double to,
               const Palette& palette) const;
    // The plot's rectangle inside `area`, for mapping the mouse to time.
    static QRectF PlotRect(const QRectF& area);

private:
    void paintLegend(QPainter& painter, const QRectF& area, const Palette& palette) const;
    void paintMarker(QPainter& painter, const Marker& marker, double x, const QRectF& plot,
                     const Palette& palette) const;

    qint64 m_origin = 0;
    qint32 m_utcOffset = 0;
    std::vector<double> m_t;          // seconds from the first sample
    std::vector<float> m_temperature; // NaN for a reading that failed
    std::vector<float> m_setPoint;
    struct Band {
        double from = 0;
        double to = 0;
        int phase = 0;
    };
    std::vector<Band> m_bands;
    std::vector<Marker> m_markers;
    std::optional<double> m_phase1;
    double m_low = 0;
    double m_high = 100;
    float m_seenLow = 0;
    float m_seenHigh = -1; // none seen

    std::vector<double> m_refT; // seconds on this run's axis
    std::vector<float> m_refTemperature;
    bool m_refAtPhase1 = false;
    double m_refShift = 0;
    QString m_refLabel;
};
