/*
 * Maps a real range with a step onto an int slider's notches: notch 0 is the minimum, the last
 * notch is the maximum, and the notches between are the step's multiples strictly inside the
 * range. Snap decides what is stored, and notchOf and valueAt convert between values and notches.
 * Whenever the bar moves the slider itself, the slider's signals are blocked, so valueChanged
 * fires once, from the stored value, and only when the value really changes.
 */
#include "console/dialogs/SteppedTrackBar.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <cmath>

namespace {
// Room for the rounding of value / step when the step is not a whole number.
constexpr double kTolerance = 1e-9;
// The slider counts notches in an int.
constexpr qint64 kMaxInnerNotches = 1'000'000'000;
} // namespace

SteppedTrackBar::SteppedTrackBar(QWidget* parent)
    : QWidget(parent)
    , m_slider(new QSlider(Qt::Horizontal)) {
    // Without tracking, the slider reports a notch only on release or on a key, and each key moves
    // it by one notch.
    m_slider->setTracking(false);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_slider);
    setFocusProxy(m_slider);
    connect(m_slider, &QSlider::valueChanged, this, &SteppedTrackBar::sliderValueChanged);
    setRange(m_minimum, m_maximum, m_step);
}

void SteppedTrackBar::setRange(double minimum, double maximum, double step) {
    Q_ASSERT(step > 0 && maximum >= minimum);
    m_minimum = minimum;
    m_maximum = maximum;
    m_step = step;
    {
        // Resizing the slider may move its knob. While signals are blocked, that move cannot reach
        // sliderValueChanged and overwrite m_value before the value is snapped into the new range.
        const QSignalBlocker quiet(m_slider);
        m_slider->setRange(0, notchCount() - 1);
    }
    const double previous = m_value;
    m_value = Snap(previous, m_minimum, m_maximum, m_step);
    {
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(notchOf(m_value));
    }
    if (m_value != previous)
        Q_EMIT valueChanged(m_value);
}

void SteppedTrackBar::setValue(double value) {
    const double snapped = Snap(value, m_minimum, m_maximum, m_step);
    {
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(notchOf(snapped));
    }
    if (snapped == m_value)
        return;
    m_value = snapped;
    Q_EMIT valueChanged(m_value);
}

double SteppedTrackBar::Snap(double value, double minimum, double maximum, double step) {
    const double clamped = std::clamp(value, minimum, maximum);
    if (clamped == minimum || clamped == maximum)
        return clamped;
    const double steps = clamped / step;
    double multiple = std::floor(steps);
    const double fraction = steps - multiple;
    // With step 10, 25 gives 2.5 with an even floor 2, so it stays at 20; 35 gives 3.5 with an odd
    // floor 3, so it goes up to 40.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(multiple, 2.0) != 0))
        multiple += 1;
    // A range whose ends are not multiples can round past an end: the end is then the value.
    return std::clamp(multiple * step, minimum, maximum);
}

void SteppedTrackBar::sliderValueChanged(int position) {
    const double value = valueAt(position);
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT valueChanged(m_value);
}

qint64 SteppedTrackBar::firstInnerMultiple() const {
    return static_cast<qint64>(std::floor(m_minimum / m_step + kTolerance)) + 1;
}

int SteppedTrackBar::notchCount() const {
    if (m_maximum <= m_minimum)
        return 1;
    // For 20..100 with step 10, the first inner multiple is floor(2)+1 = 3 and the last is
    // ceil(10)-1 = 9. That makes 7 inner notches, plus the two ends, for 9 in all.
    const auto lastInner = static_cast<qint64>(std::ceil(m_maximum / m_step - kTolerance)) - 1;
    const qint64 inner =
        std::clamp<qint64>(lastInner - firstInnerMultiple() + 1, 0, kMaxInnerNotches);
    return static_cast<int>(inner) + 2;
}

double SteppedTrackBar::valueAt(int notch) const {
    if (notch <= 0)
        return m_minimum;
    if (notch >= notchCount() - 1)
        return m_maximum;
    return static_cast<double>(firstInnerMultiple() + notch - 1) * m_step;
}

int SteppedTrackBar::notchOf(double value) const {
    if (value <= m_minimum)
        return 0;
    const int last = notchCount() - 1;
    if (value >= m_maximum)
        return last;
    // With that range, 50 gives 5 - 3 + 1 = notch 3. The max(1, ...) keeps the clamp's bounds
    // ordered when there are no inner notches.
    const qint64 notch = std::llround(value / m_step) - firstInnerMultiple() + 1;
    return static_cast<int>(std::clamp<qint64>(notch, 1, std::max(1, last - 1)));
}
