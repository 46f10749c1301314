#include "record/RunChart.h"

#include "record/RecordFormat.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>

RunChart::Palette RunChart::Light() {
    Palette p;
    p.background = Qt::white;
    p.text = Qt::black;
    p.grid = QColor(0xC0, 0xC0, 0xC0);
    p.temperature = QColor(0xD0, 0x50, 0x10);
    p.setPoint = QColor(0x20, 0x60, 0xA0);
    p.alarm = QColor(0xC0, 0x00, 0x00);
    p.command = QColor(0x60, 0x60, 0x00);
    return p;
}

QColor RunChart::PhaseColor(int phase) {
    if (phase == 1)
        return QColor(0xFF71AD9E);
    if (phase == 2)
        return QColor(0xFF3C685A);
    return QColor(0xFFA77464);
}

RunChart::RunChart(const std::vector<SampleRow>& samples, const std::vector<EventRow>& events,
                   qint32 utcOffset)
    : m_utcOffset(utcOffset) {
    if (samples.empty())
        return;
    m_origin = samples.front().timeMs;
    // In doubles: the times of a damaged or hand-made file may lie any distance apart.
    m_t.reserve(samples.size());
    m_temperature.reserve(samples.size());
    m_setPoint.reserve(samples.size());
    // A value beyond what a float holds (a hand-made file) is a gap, like a failed reading.
    auto value = [](std::optional<double> v) {
        constexpr double widest = std::numeric_limits<float>::max();
        return v && std::abs(*v) <= widest ? float(*v) : std::numeric_limits<float>::quiet_NaN();
    };
    float low = std::numeric_limits<float>::max();
    float high = std::numeric_limits<float>::lowest();
    for (const SampleRow& s : samples) {
        const double t = (double(s.timeMs) - double(m_origin)) / 1000.0;
        m_t.push_back(t);
        const float temperature = value(s.temperature);
        const float setPoint = value(s.setPoint);
        m_temperature.push_back(temperature);
        m_setPoint.push_back(setPoint);
        for (const float v : {temperature, setPoint})
            if (!std::isnan(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        const int phase = s.running ? s.phase : 0;
        if (m_bands.empty() || m_bands.back().phase != phase)
            m_bands.push_back(Band{t, t, phase});
        m_bands.back().to = t;
    }
    std::erase_if(m_bands, [](const Band& band) { return band.phase == 0; });
    if (low <= high) {
        m_low = std::floor((double(low) - 5) / 10) * 10;
        m_high = std::ceil((double(high) + 5) / 10) * 10;
    }
    for (const EventRow& e : events) {
        const bool alarm = e.kind == EventKind::AlarmRaised || e.kind == EventKind::AlarmCleared ||
                           e.kind == EventKind::EmergencyShown ||
                           e.kind == EventKind::EmergencyAcknowledged;
        const bool command = e.kind == EventKind::Command && e.origin != QLatin1String("console");
        if (!alarm && !command)
            continue;
        const QString time = RecordFormat::Clock(e.timeMs, m_utcOffset);
        m_markers.push_back(
            Marker{(double(e.timeMs) - double(m_origin)) / 1000.0, alarm,
                   time + QLatin1Char(' ') + EventKind::Italian(e.kind) +
                       (e.detail.isEmpty() ? QString() : QStringLiteral(": ") + e.detail)});
    }
}

QRectF RunChart::PlotRect(const QRectF& area) {
    return area.adjusted(48, 12, -12, -28);
}

void RunChart::paint(QPainter& painter, const QRectF& area, double from, double to,
                     const Palette& palette) const {
    painter.save();
    painter.fillRect(area, palette.background);
    const QRectF plot = PlotRect(area);
    if (m_t.empty() || plot.width() < 10 || plot.height() < 10 || to <= from) {
        painter.setPen(palette.text);
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("Nessun campione"));
        painter.restore();
        return;
    }
    const double span = to - from;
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
    static const double steps[] = {1, 5, 10, 30, 60, 300, 600, 1800, 3600, 7200, 14400};
    double timeStep = steps[std::size(steps) - 1];
    for (double step : steps)
        if (span / step <= 8) {
            timeStep = step;
            break;
        }
    while (span / timeStep > 8) // longer than the table foresees: at most eight lines still
        timeStep *= 2;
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

    // One minimum-maximum stroke per pixel column of the visible span.
    painter.setClipRect(plot);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const auto first = std::lower_bound(m_t.begin(), m_t.end(), from) - m_t.begin();
    const auto last = std::upper_bound(m_t.begin(), m_t.end(), to) - m_t.begin();
    auto drawSeries = [&](const std::vector<float>& values, const QColor& color) {
        QPainterPath path;
        bool pen = false;
        int column = std::numeric_limits<int>::min();
        float low = 0, high = 0;
        auto emitColumn = [&] {
            if (column == std::numeric_limits<int>::min())
                return;
            const double cx = plot.left() + column;
            if (!pen)
                path.moveTo(cx, y(low));
            else
                path.lineTo(cx, y(low));
            if (high != low)
                path.lineTo(cx, y(high));
            pen = true;
        };
        const auto begin = std::max<std::ptrdiff_t>(first - 1, 0);
        const auto end = std::min<std::ptrdiff_t>(last + 1, std::ptrdiff_t(m_t.size()));
        for (std::ptrdiff_t i = begin; i < end; ++i) {
            const float v = values[std::size_t(i)];
            if (std::isnan(v)) {
                emitColumn();
                column = std::numeric_limits<int>::min();
                pen = false;
                continue;
            }
            // The neighbours just outside the span may lie any distance away.
            const int c =
                int(std::clamp(std::floor(x(m_t[std::size_t(i)]) - plot.left()), -1.0e6, 1.0e6));
            if (c != column) {
                emitColumn();
                column = c;
                low = high = v;
            } else {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
        emitColumn();
        painter.setPen(QPen(color, 1.5));
        painter.drawPath(path);
    };
    drawSeries(m_setPoint, palette.setPoint);
    drawSeries(m_temperature, palette.temperature);

    for (const Marker& marker : m_markers) {
        if (marker.t < from || marker.t > to)
            continue;
        painter.setPen(QPen(marker.alarm ? palette.alarm : palette.command, 1, Qt::DashLine));
        painter.drawLine(QPointF(x(marker.t), plot.top()), QPointF(x(marker.t), plot.bottom()));
        painter.setBrush(marker.alarm ? palette.alarm : palette.command);
        painter.drawEllipse(QPointF(x(marker.t), plot.top() + 5), 3, 3);
    }
    painter.restore();
}
