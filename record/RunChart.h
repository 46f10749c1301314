#pragma once

#include "record/RecordTypes.h"

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <vector>

// The full-run chart of a preparation, painted with QPainter for the history window and the PDF
// report alike: temperature and set point against time, the phases as bands in the console's
// phase colours, alarms and operator commands as markers. Whatever the run's length, a paint
// visits the samples of the visible span once and draws one minimum-maximum stroke per pixel
// column, so a 12-hour run (170,000 samples) costs what a few thousand points would. Times on the
// axis and in the markers are the local time where the run was recorded.
class RunChart final {
public:
    struct Palette {
        QColor background{0x1E, 0x1F, 0x29};
        QColor text{0xE0, 0xE0, 0xE0};
        QColor grid{0x46, 0x49, 0x5E};
        QColor temperature{0xFF, 0x8C, 0x42};
        QColor setPoint{0xB0, 0xE0, 0xE6};
        QColor alarm{0xE0, 0x40, 0x40};
        QColor command{0xFF, 0xFF, 0x00};
    };
    static Palette Dark() { return {}; }
    static Palette Light(); // for paper

    struct Marker {
        double t = 0; // seconds from the first sample
        bool alarm = false;
        QString text;
    };

    RunChart() = default;
    // Times are labelled in the local time where the run was recorded (`utcOffset`).
    RunChart(const std::vector<SampleRow>& samples, const std::vector<EventRow>& events,
             qint32 utcOffset);

    bool empty() const { return m_t.empty(); }
    double duration() const { return m_t.empty() ? 0 : m_t.back(); }
    qint64 originMs() const { return m_origin; }
    qint32 utcOffset() const { return m_utcOffset; }
    const std::vector<Marker>& markers() const { return m_markers; }
    static QColor PhaseColor(int phase); // the console's phase colours

    // Paints seconds [from, to] of the run into `area` (axes and labels included).
    void paint(QPainter& painter, const QRectF& area, double from, double to,
               const Palette& palette) const;
    // The plot's rectangle inside `area`, for mapping the mouse to time.
    static QRectF PlotRect(const QRectF& area);

private:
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
    double m_low = 0;
    double m_high = 100;
};
