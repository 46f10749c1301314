#pragma once

#include <QWidget>

class QSlider;

// A horizontal track bar over a range of real values with a step. Its value stays within the
// range and, except at the range's two ends, on a multiple of the step counted from zero; the
// slider's notches are exactly those values. valueChanged fires when a change is completed (a
// set, a key, a release after dragging), not while the knob is being dragged.
class SteppedTrackBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SteppedTrackBar)

public:
    explicit SteppedTrackBar(QWidget* parent = nullptr);

    // step must be positive and maximum not below minimum; the value is brought into the range.
    void setRange(double minimum, double maximum, double step);
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double step() const { return m_step; }

    double value() const { return m_value; }
    // Clamps to the range, then snaps to the nearest multiple of the step, an exact half going to
    // the even multiple; the ends of the range are kept as they are.
    void setValue(double value);

    // What setValue stores for `value` on a bar with this range and step.
    static double Snap(double value, double minimum, double maximum, double step);

    // The slider inside, for keyboard focus and for tests that drag it.
    QSlider* slider() const { return m_slider; }

Q_SIGNALS:
    void valueChanged(double value);

private:
    void sliderValueChanged(int position);
    // Notches: the minimum, the multiples of the step strictly inside the range, the maximum.
    qint64 firstInnerMultiple() const;
    int notchCount() const;
    double valueAt(int notch) const;
    int notchOf(double value) const;

    QSlider* const m_slider;
    double m_minimum = 0;
    double m_maximum = 100;
    double m_step = 1;
    double m_value = 0;
};
