#pragma once

#include "console/widgets/FaceCache.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <cmath>
#include <type_traits>

class AnimatedValue;
class FrameUpdate;

// What sets a round widget's value apart: its scale, how it glides and how it is written.
struct RoundScale {
    double maximum = 100; // the scale runs from 0 to here
    // How far round the scale goes and the logical radius its moving part is seen at: together
    // they say how many pixels a step of the value moves, so a step too small to see jumps.
    double sweepDegrees = 360;
    double glideRadius = 150;
    int glideMs = 300;
    QString (*formatValue)(double) = nullptr; // the value's text
    // The logical box the value's text is drawn in, when it stays inside it: a new text then
    // repaints only the box. Empty: a new text repaints the whole widget.
    QRectF valueTextBox;
};

// The base of the round painted widgets, the temperature dial and the phase progress ring. Both
// show a value on a scale from 0: the value as handed over, its text made once per new value, and
// a moving part (needle, arc) that glides to it clamped to the scale while the widget is visible.
// Both have a caption and paint in a fixed kSide x kSide logical space centred in the widget:
// a static face, kept in a pixmap and redrawn only when the size, the pixel ratio or a setting of
// it changes, then what moves. A change only marks the widget: it repaints at most once per data
// frame, a glide at its own frame rate.
class RoundWidget : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RoundWidget)

public:
    // New values repaint at most this often; a glide runs at its own rate. A reading four times
    // a second is as much as an operator takes in, and the window stays cheap all day.
    static constexpr int kDataFrameMs = 250;
    static constexpr double kSide = 400.0;

    ~RoundWidget() override;

    // The value as handed over, at once; the moving part glides to it while the widget is visible.
    double value() const { return m_value; }
    void setValue(double value);
    // Where the moving part is drawn now, on the scale, part way through a glide.
    double displayedValue() const;
    int animationDuration() const;
    void setAnimationDuration(int milliseconds);

    // The caption, lines separated by "\r\n" or "\n".
    QString caption() const { return m_caption; }
    void setCaption(const QString& caption);
    QColor captionColor() const { return m_captionColor; }
    QFont captionFont() const { return m_captionFont; }
    QColor backgroundColor() const { return m_backgroundColor; }
    // The border's width, its outer edge on the logical space's edge.
    int borderWidth() const { return 10; }

    int paintCount() const { return m_paintCount; }
    int faceBuildCount() const { return m_face.buildCount(); }
    const QPixmap& cachedFace() const { return m_face.cached(); }

    QSize sizeHint() const override;

protected:
    RoundWidget(const RoundScale& scale, const QString& caption, QWidget* parent);

    // Where `value` stands on the scale: clamped to 0..maximum, 0 when not a number.
    double onScale(double value) const;
    double scaleMaximum() const { return m_scale.maximum; }
    const QString& valueText() const { return m_valueText; }
    void setCaptionColor(const QColor& color);

    // A setting drawn on the face: a change redraws the face.
    template <typename T>
    void setFaceSetting(T& member, const T& value) {
        if (Assign(member, value))
            faceChanged();
    }
    // A setting drawn over the face: a change repaints without redrawing the face.
    template <typename T>
    void setDynamicSetting(T& member, const T& value) {
        if (Assign(member, value))
            dynamicChanged();
    }

    // The static face, in logical coordinates over the background, antialiased.
    virtual void drawFace(QPainter& painter) const = 0;
    // What moves, in logical coordinates over the face, antialiased.
    virtual void drawDynamic(QPainter& painter) const = 0;
    // The caption in `box` with `flags`, in the caption's font and colour.
    void drawCaption(QPainter& painter, const QRectF& box, int flags) const;

    void paintEvent(QPaintEvent* event) final;
    void hideEvent(QHideEvent* event) override;

private:
    // Sets `member` to `value`; false when it held it already (the device repeats itself).
    // Not-a-number compares unequal to itself: two of them in a row are still a repeat.
    template <typename T>
    static bool Assign(T& member, const T& value) {
        bool same = member == value;
        if constexpr (std::is_floating_point_v<T>)
            same = same || (std::isnan(member) && std::isnan(value));
        if (!same)
            member = value;
        return !same;
    }

    QTransform logicalTransform() const;
    void faceChanged();
    void dynamicChanged();

    const RoundScale m_scale;
    FrameUpdate* m_frame; // repaints at most once per frame
    AnimatedValue* m_glide;
    FaceCache m_face;
    double m_value = 0;
    QString m_valueText; // the value's text, made once per new value
    QString m_caption;
    QString m_captionLines; // the caption with "\n" between its lines, made once per caption
    QColor m_captionColor{0xFFFFFFFF};
    const QColor m_backgroundColor{0xFF262835};
    const QFont m_captionFont;
    int m_paintCount = 0;
};
