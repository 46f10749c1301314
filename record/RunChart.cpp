/*
 * Builds a chart model from a run's rows once and paints it on demand. The constructor turns times
 * into seconds from the first sample, keeps temperature and set point as floats with NaN for gaps,
 * merges running samples of one phase into bands, pads a degree range and turns selected events
 * into markers. setReference adds a second series on the same axis. paint maps seconds [from, to]
 * and degrees [m_low, m_high] onto PlotRect's rectangle, and readout looks values up in the same
 * vectors.
 */
#include "record/RunChart.h"

#include "record/EventText.h"
#include "record/RecordFormat.h"

#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Shared by PlotRect and paintLegend, so the legend strip and the plot's top margin stay in step.
constexpr double kLegendHeight = 18;

// A value beyond what a float holds (a hand-made file) is a gap, like a failed reading.
float Value(std::optional<double> v) {
    constexpr double widest = std::numeric_limits<float>::max();
    // NaN fails the comparison, so a NaN or infinite value in the row also becomes a gap.
    return v && std::abs(*v) <= widest ? float(*v) : std::numeric_limits<float>::quiet_NaN();
}

QString Degrees(std::optional<double> v) {
    return v ? QStringLiteral("%1 °C").arg(*v, 0, 'f', 1) : QStringLiteral("non nota");
}

// Step lookup by binary search over ascending times: the last sample at or before t. With times
// {0, 2, 4} and t = 3, upper_bound lands on 4 and the value at 2 is returned; t before the first
// time or a NaN sample gives no value.
std::optional<double> At(const std::vector<double>& times, const std::vector<float>& values,
                         double t) {
    const auto after = std::upper_bound(times.begin(), times.end(), t);
    if (after == times.begin())
        return std::nullopt;
    const float v = values[std::size_t(after - times.begin() - 1)];
    return std::isnan(v) ? std::nullopt : std::optional<double>(v);
}

} // namespace

RunChart::Palette RunChart::Light() {
    Palette p;
    p.background = Qt::white;
    p.text = Qt::black;
    p.grid = QColor(0xC0, 0xC0, 0xC0);
    p.temperature = QColor(0xD0, 0x50, 0x10);
    p.setPoint = QColor(0x20, 0x60, 0xA0);
    p.reference = QColor(0xA0, 0xA0, 0xA0);
    p.alarm = QColor(0xC0, 0x00, 0x00);
    p.cleared = QColor(0x20, 0x90, 0x40);
    p.command = QColor(0x80, 0x80, 0x00);
    p.note = QColor(0x20, 0x50, 0xD0);
    return p;
}

// Phases 1 and 2 have their own colours; any other value falls to the third.
QColor RunChart::PhaseColor(int phase) {
    if (phase == 1)
        return QColor(0xFF71AD9E);
    if (phase == 2)
        return QColor(0xFF3C685A);
    return QColor(0xFFA77464);
}

// Only a running sample counts; the result is 0 when the first sample itself is running in phase
// 1.
std::optional<double> RunChart::Phase1Start(const std::vector<SampleRow>& samples) {
    for (const SampleRow& s : samples)
        if (s.running && s.phase == 1)
            return (double(s.timeMs) - double(samples.front().timeMs)) / 1000.0;
    return std::nullopt;
}

RunChart::RunChart(const std::vector<SampleRow>& samples, const std::vector<EventRow>& events,
                   qint32 utcOffset)
    : m_utcOffset(utcOffset) {
    if (samples.empty())
        return;
    m_origin = samples.front().timeMs;
    m_phase1 = Phase1Start(samples);
    // In doubles: the times of a damaged or hand-made file may lie any distance apart.
    m_t.reserve(samples.size());
    m_temperature.reserve(samples.size());
    m_setPoint.reserve(samples.size());
    float low = std::numeric_limits<float>::max();
    float high = std::numeric_limits<float>::lowest();
    for (const SampleRow& s : samples) {
        const double t = (double(s.timeMs) - double(m_origin)) / 1000.0;
        m_t.push_back(t);
        const float temperature = Value(s.temperature);
        const float setPoint = Value(s.setPoint);
        m_temperature.push_back(temperature);
        m_setPoint.push_back(setPoint);
        for (const float v : {temperature, setPoint})
            if (!std::isnan(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        const int phase = s.running ? s.phase : 0;
        // A band opens at each phase change and grows to the last sample of its phase. Phases
        // 0,1,1,2 at t = 0,1,2,3 give [0,0] of 0, [1,2] of 1 and [3,3] of 2; the phase-0 band,
        // like every stop, is erased below.
        if (m_bands.empty() || m_bands.back().phase != phase)
            m_bands.push_back(Band{t, t, phase});
        m_bands.back().to = t;
    }
    std::erase_if(m_bands, [](const Band& band) { return band.phase == 0; });
    // Only when a value was seen; otherwise the default 0..100 °C stays. Padded by 5 °C and
    // rounded out to tens: low 18.4 and high 61 give floor(1.34)*10 = 10 and ceil(6.6)*10 = 70, so
    // m_high exceeds m_low by at least 10 and paint's y never divides by zero.
    if (low <= high) {
        m_seenLow = low;
        m_seenHigh = high;
        m_low = std::floor((double(low) - 5) / 10) * 10;
        m_high = std::ceil((double(high) + 5) / 10) * 10;
    }
    // Only the six kinds below become markers; commands whose origin is the console are left out,
    // while commands of any other origin show.
    for (const EventRow& e : events) {
        MarkerKind kind;
        if (e.kind == EventKind::AlarmRaised)
            kind = MarkerKind::AlarmRaised;
        else if (e.kind == EventKind::AlarmCleared)
            kind = MarkerKind::AlarmCleared;
        else if (e.kind == EventKind::EmergencyShown)
            kind = MarkerKind::Emergency;
        else if (e.kind == EventKind::EmergencyAcknowledged)
            kind = MarkerKind::Acknowledged;
        else if (e.kind == EventKind::Command && e.origin != QLatin1String("console"))
            kind = MarkerKind::Command;
        else if (e.kind == EventKind::Note)
            kind = MarkerKind::Note;
        else
            continue;
        QString text =
            RecordFormat::Clock(e.timeMs, m_utcOffset) + QLatin1Char(' ') + EventText::Line(e);
        if (!e.author.isEmpty())
            text += QStringLiteral(" — ") + e.author;
        m_markers.push_back(Marker{(double(e.timeMs) - double(m_origin)) / 1000.0, kind, text});
    }
}

void RunChart::setReference(const std::vector<SampleRow>& samples, bool alignPhase1,
                            const QString& label) {
    // A new reference replaces the old series and label; with no samples the chart has no
    // reference afterwards.
    m_refT.clear();
    m_refTemperature.clear();
    m_refLabel = label;
    if (samples.empty())
        return;
    const auto own = m_phase1;
    const auto theirs = Phase1Start(samples);
    // Phase-1 alignment needs both runs to have a phase 1. Own phase 1 at 600 s and theirs at 420
    // s give a shift of 180: the reference starts at 180 s and its phase 1 lands on 600 s.
    m_refAtPhase1 = alignPhase1 && own && theirs;
    // Where the reference's first sample lies on this run's axis.
    m_refShift = m_refAtPhase1 ? *own - *theirs : 0;
    const double origin = double(samples.front().timeMs);
    m_refT.reserve(samples.size());
    m_refTemperature.reserve(samples.size());
    for (const SampleRow& s : samples) {
        m_refT.push_back((double(s.timeMs) - origin) / 1000.0 + m_refShift);
        const float v = Value(s.temperature);
        m_refTemperature.push_back(v);
        // Reference values widen the degree range with the same padding and never narrow it.
        if (!std::isnan(v)) {
            m_low = std::min(m_low, std::floor((double(v) - 5) / 10) * 10);
            m_high = std::max(m_high, std::ceil((double(v) + 5) / 10) * 10);
        }
    }
}

RunChart::Readout RunChart::readout(double t) const {
    Readout r;
    // Seconds back to epoch milliseconds; the 9.2e18 bound keeps llround inside qint64, and a
    // moment beyond it reads as the first sample's time.
    const double at = double(m_origin) + t * 1000;
    r.timeMs = std::abs(at) < 9.2e18 ? qint64(std::llround(at)) : m_origin;
    r.temperature = At(m_t, m_temperature, t);
    r.setPoint = At(m_t, m_setPoint, t);
    r.hasReference = hasReference();
    if (r.hasReference)
        r.reference = At(m_refT, m_refTemperature, t);
    return r;
}

QString RunChart::readoutText(double t) const {
    const Readout r = readout(t);
    QString text = RecordFormat::Clock(r.timeMs, m_utcOffset) + QStringLiteral(" · Temperatura ") +
                   Degrees(r.temperature) + QStringLiteral(" · Set point ") + Degrees(r.setPoint);
    if (r.hasReference)
        text += QStringLiteral(" · Riferimento ") + Degrees(r.reference);
    return text;
}

// 48 px left for the degree labels, 12 px plus the legend on top, 12 px right and 28 px below for
// time labels; mouse mapping must use this same rectangle as paint.
QRectF RunChart::PlotRect(const QRectF& area) {
    return area.adjusted(48, 12 + kLegendHeight, -12, -28);
}

void RunChart::paintLegend(QPainter& painter, const QRectF& area, const Palette& palette) const {
    struct Entry {
        QString text;
        QColor color;
        enum { Line, Step, Band, Dot } shape;
    };
    std::vector<Entry> entries{{QStringLiteral("Temperatura"), palette.temperature, Entry::Line},
                               {QStringLiteral("Set point"), palette.setPoint, Entry::Step}};
    if (hasReference())
        entries.push_back(
            {QStringLiteral("Riferimento: ") + m_refLabel, palette.reference, Entry::Line});
    entries.push_back({QStringLiteral("Fase 1"), PhaseColor(1), Entry::Band});
    entries.push_back({QStringLiteral("Fase 2"), PhaseColor(2), Entry::Band});
    const QFontMetricsF metrics(painter.font());
    // Entries run left to right; once under 30 px of text room remains the rest are dropped, and
    // the last one shown is elided to fit.
    double x = area.left() + 48;
    const double y = area.top() + 4 + kLegendHeight / 2;
    for (const Entry& entry : entries) {
        const double room = area.right() - 12 - x - 22;
        if (room < 30)
            break;
        painter.setPen(QPen(entry.color, 2));
        if (entry.shape == Entry::Band) {
            QColor fill = entry.color;
            fill.setAlpha(120);
            painter.fillRect(QRectF(x, y - 5, 16, 10), fill);
        } else if (entry.shape == Entry::Step) {
            painter.drawPolyline(QPolygonF{QPointF(x, y + 4), QPointF(x + 8, y + 4),
                                           QPointF(x + 8, y - 4), QPointF(x + 16, y - 4)});
        } else {
            painter.drawLine(QPointF(x, y), QPointF(x + 16, y));
        }
        const QString text = metrics.elidedText(entry.text, Qt::ElideRight, room);
        painter.setPen(palette.text);
        painter.drawText(QRectF(x + 20, y - 8, room, 16), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += 20 + metrics.horizontalAdvance(text) + 14;
    }
}

void RunChart::paintMarker(QPainter& painter, const Marker& marker, double x, const QRectF& plot,
                           const Palette& palette) const {
    // Commands keep the defaults, dashed; alarms and emergencies are solid, their clears dashed in
    // the cleared colour, notes dotted.
    QColor color = palette.command;
    Qt::PenStyle line = Qt::DashLine;
    switch (marker.kind) {
    case MarkerKind::AlarmRaised:
    case MarkerKind::Emergency:
        color = palette.alarm;
        line = Qt::SolidLine;
        break;
    case MarkerKind::AlarmCleared:
    case MarkerKind::Acknowledged:
        color = palette.cleared;
        break;
    case MarkerKind::Note:
        color = palette.note;
        line = Qt::DotLine;
        break;
    case MarkerKind::Command:
        break;
    }
    painter.setPen(QPen(color, 1, line));
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    // Symbols sit one pixel inside the plot's top, within the clip paint sets.
    const double top = plot.top() + 1;
    painter.setPen(QPen(color, 1.5));
    switch (marker.kind) {
    case MarkerKind::AlarmRaised: // a filled triangle pointing down: it came
        painter.setBrush(color);
        painter.drawPolygon(
            QPolygonF{QPointF(x - 5, top), QPointF(x + 5, top), QPointF(x, top + 8)});
        break;
    case MarkerKind::AlarmCleared: // a hollow triangle pointing up: it went
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(
            QPolygonF{QPointF(x - 5, top + 8), QPointF(x + 5, top + 8), QPointF(x, top)});
        break;
    case MarkerKind::Emergency:
        painter.setBrush(color);
        painter.drawRect(QRectF(x - 4, top, 8, 8));
        break;
    case MarkerKind::Acknowledged:
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(x - 4, top, 8, 8));
        break;
    case MarkerKind::Note: // a diamond, as a pin on the run
        painter.setBrush(color);
        painter.drawPolygon(QPolygonF{QPointF(x, top), QPointF(x + 5, top + 5),
                                      QPointF(x, top + 10), QPointF(x - 5, top + 5)});
        break;
    case MarkerKind::Command:
        painter.setBrush(color);
        painter.drawEllipse(QPointF(x, top + 4), 3, 3);
        break;
    }
}

void RunChart::paint(QPainter& painter, const QRectF& area, double from, double to,
                     const Palette& palette) const {
    painter.save();
    painter.fillRect(area, palette.background);
    const QRectF plot = PlotRect(area);
    // No samples, a plot under 10 px or an empty or reversed span: only the text, which also keeps
    // span nonzero for x().
    if (m_t.empty() || plot.width() < 10 || plot.height() < 10 || to <= from) {
        painter.setPen(palette.text);
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("Nessun campione"));
        painter.restore();
        return;
    }
    const double span = to - from;
    // from maps to the plot's left and to to its right; m_low maps to the bottom and m_high to the
    // top.
    auto x = [&](double t) { return plot.left() + (t - from) / span * plot.width(); };
    auto y = [&](double v) {
        return plot.bottom() - (v - m_low) / (m_high - m_low) * plot.height();
    };

    painter.setClipRect(plot);
    for (const Band& band : m_bands) {
        QColor color = PhaseColor(band.phase);
        color.setAlpha(70);
        painter.fillRect(
            QRectF(QPointF(x(band.from), plot.top()), QPointF(x(band.to), plot.bottom())), color);
    }
    painter.setClipping(false);

    // Grid and labels: degrees every 10 or 20, times at a round step.
    painter.setPen(QPen(palette.grid, 0));
    QFont font = painter.font();
    font.setPointSizeF(7);
    painter.setFont(font);
    paintLegend(painter, area, palette);
    // Degree lines every 10, or 20 over a 100-degree range, times ten while that gives more than
    // 12 intervals; at most 13 lines. A range of 10..70 gives 10 °C steps and seven lines.
    double degreeStep = (m_high - m_low) > 100 ? 20 : 10;
    while ((m_high - m_low) / degreeStep > 12)
        degreeStep *= 10;
    for (int line = 0; line <= 12; ++line) {
        const double v = m_low + line * degreeStep;
        if (v > m_high + 0.01)
            break;
        painter.setPen(QPen(palette.grid, 0));
        painter.drawLine(QPointF(plot.left(), y(v)), QPointF(plot.right(), y(v)));
        painter.setPen(palette.text);
        painter.drawText(QRectF(area.left(), y(v) - 8, 44, 16), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(v, 'f', 0) + QStringLiteral(" °C"));
    }
    // The smallest table step with at most 8 intervals: a 3600 s span gives 12 intervals at 300
    // and takes 600, six intervals.
    static const double steps[] = {1, 5, 10, 30, 60, 300, 600, 1800, 3600, 7200, 14400};
    double timeStep = steps[std::size(steps) - 1];
    for (double step : steps)
        if (span / step <= 8) {
            timeStep = step;
            break;
        }
    while (span / timeStep > 8) // longer than the table foresees: at most eight lines still
        timeStep *= 2;
    // Lines fall on multiples of the step counted from the first sample, not on round clock times.
    const double firstLine = std::ceil(from / timeStep) * timeStep;
    for (int line = 0; line <= 9; ++line) {
        const double t = firstLine + line * timeStep;
        if (t > to)
            break;
        painter.setPen(QPen(palette.grid, 0));
        painter.drawLine(QPointF(x(t), plot.top()), QPointF(x(t), plot.bottom()));
        painter.setPen(palette.text);
        const double at = double(m_origin) + t * 1000;
        const QString label =
            std::abs(at) < 9.2e18 ? RecordFormat::Clock(qint64(at), m_utcOffset) : QString();
        painter.drawText(QRectF(x(t) - 30, plot.bottom() + 4, 60, 14), Qt::AlignCenter, label);
    }
    painter.setPen(QPen(palette.grid, 0));
    painter.drawRect(plot);

    painter.setClipRect(plot);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // One minimum-maximum stroke per pixel column of the visible span; a step series holds each
    // value flat until the next.
    auto drawSeries = [&](const std::vector<double>& times, const std::vector<float>& values,
                          const QPen& pen, bool steps) {
        // One neighbour either side of [first, last) is added below so the line enters and leaves
        // the plot at its edges.
        const auto first = std::lower_bound(times.begin(), times.end(), from) - times.begin();
        const auto last = std::upper_bound(times.begin(), times.end(), to) - times.begin();
        QPainterPath path;
        bool drawing = false;
        int column = std::numeric_limits<int>::min();
        float low = 0, high = 0, final = 0;
        float held = 0; // steps: the level the line holds
        // Flushes the pending column: after a gap it starts a new subpath; a step series runs flat
        // at the held level to this column, then visits low, high and final only if one differs,
        // so a flat stretch adds no points. A line series joins low then high.
        auto emitColumn = [&] {
            if (column == std::numeric_limits<int>::min())
                return;
            const double cx = plot.left() + column;
            if (!drawing) {
                path.moveTo(cx, y(steps ? final : low));
            } else if (steps) {
                path.lineTo(cx, y(held));
            }
            if (!steps || low != held || high != held || final != held) {
                path.lineTo(cx, y(low));
                if (high != low)
                    path.lineTo(cx, y(high));
                if (steps)
                    path.lineTo(cx, y(final));
            }
            held = final;
            drawing = true;
        };
        const auto begin = std::max<std::ptrdiff_t>(first - 1, 0);
        const auto end = std::min<std::ptrdiff_t>(last + 1, std::ptrdiff_t(times.size()));
        double lastX = plot.left();
        for (std::ptrdiff_t i = begin; i < end; ++i) {
            const float v = values[std::size_t(i)];
            // The neighbours just outside the span may lie any distance away.
            const double px =
                std::clamp(x(times[std::size_t(i)]), plot.left() - 1.0e6, plot.left() + 1.0e6);
            // A NaN breaks the line: the pending column is emitted, a step series carries its
            // level to this sample's x, and the next valid sample starts a new subpath.
            if (std::isnan(v)) {
                emitColumn();
                if (steps && drawing)
                    path.lineTo(px, y(held));
                column = std::numeric_limits<int>::min();
                drawing = false;
                continue;
            }
            // Samples sharing a pixel column fold into low, high and final.
            const int c = int(std::floor(px - plot.left()));
            if (c != column) {
                emitColumn();
                column = c;
                low = high = final = v;
            } else {
                low = std::min(low, v);
                high = std::max(high, v);
                final = v;
            }
            lastX = px;
        }
        emitColumn();
        if (steps && drawing)
            path.lineTo(std::max(lastX, plot.left()), y(held));
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    };
    // This order leaves the reference under the set point and the temperature on top, with markers
    // over all.
    if (hasReference())
        drawSeries(m_refT, m_refTemperature, QPen(palette.reference, 1.5), false);
    drawSeries(m_t, m_setPoint, QPen(palette.setPoint, 1.5), true);
    drawSeries(m_t, m_temperature, QPen(palette.temperature, 1.5), false);

    for (const Marker& marker : m_markers) {
        if (marker.t < from || marker.t > to)
            continue;
        paintMarker(painter, marker, x(marker.t), plot, palette);
    }
    painter.restore();
}
