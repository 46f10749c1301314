#pragma once

#include "console/widgets/FaceCache.h"
#include "console/widgets/ValueText.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

class AnimatedValue;
class FrameUpdate;

// A coloured stretch of the dial's scale.
struct GaugeSection {
    double start = 0;
    double end = 0;
    QColor color;

    bool operator==(const GaugeSection&) const = default;
};

// The temperature dial: a needle over a 0-200 scale with coloured sections, a set-point needle,
// a digital readout and a two-line caption. Painted in a fixed 400 x 400 logical space; the
// static face is cached and redrawn only when a colour of it or the widget's size changes.
class CircularGauge final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CircularGauge)

public:
    // New values repaint at most this often; a glide runs at its own rate. A reading four times
    // a second is as much as an operator takes in, and the window stays cheap all day.
    static constexpr int kDataFrameMs = 250;

    explicit CircularGauge(QWidget* parent = nullptr);

    // The main needle: the value at once; the needle glides to it while the dial is visible.
    double value() const { return m_value; }
    void setValue(double value);
    double displayedValue() const;
    int animationDuration() const;
    void setAnimationDuration(int milliseconds);
    // The digital readout of the value, "000,00" (the Italian decimal comma).
    QString readoutText() const { return m_readout; }

    // The extra needle: the set point.
    double setPoint() const { return m_setPoint; }
    void setSetPoint(double value);
    QColor setPointColor() const { return m_setPointColor; }
    void setSetPointColor(const QColor& color);
    QColor setPointShineColor() const { return m_setPointShineColor; }
    void setSetPointShineColor(const QColor& color);
    QColor setPointSecondShineColor() const { return m_setPointSecondShineColor; }
    void setSetPointSecondShineColor(const QColor& color);

    // The dial text, lines separated by "\r\n" or "\n".
    QString caption() const { return m_caption; }
    void setCaption(const QString& caption);
    QColor captionColor() const { return m_captionColor; }
    void setCaptionColor(const QColor& color);

    // Width of the arc along the scale; 0 leaves it out, and it is drawn at most 16 wide.
    int arcWidth() const { return m_arcWidth; }
    void setArcWidth(int width);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);
    QColor divisionColor() const { return m_divisionColor; }
    void setDivisionColor(const QColor& color);
    QColor subdivisionColor() const { return m_subdivisionColor; }
    void setSubdivisionColor(const QColor& color);
    QColor scaleLabelColor() const { return m_scaleLabelColor; }
    void setScaleLabelColor(const QColor& color);
    QColor readoutTextColor() const { return m_readoutTextColor; }
    void setReadoutTextColor(const QColor& color);
    // The main needle's inner centre: dark while the heater is off, light while it is on.
    QColor needleInnerColor() const { return m_needleInnerColor; }
    void setNeedleInnerColor(const QColor& color);

    // Fixed by the layout.
    double minimum() const { return 0.0; }
    double maximum() const { return 200.0; }
    int divisions() const { return 20; }
    int subdivisions() const { return 5; }
    int divisionWidth() const { return 1; }
    QList<GaugeSection> sections() const { return m_sections; }
    QColor needleColor() const { return m_needleColor; }
    QColor needleShineColor() const { return m_needleColor; }
    QColor needleOuterCentreColor() const { return m_backgroundColor; }
    QColor backgroundColor() const { return m_backgroundColor; }
    QColor outerCircleColor() const { return m_backgroundColor; }
    QColor innerCircleColor() const { return m_backgroundColor; }
    QColor rimColor() const { return m_rimColor; }
    int rimWidth() const { return 2; }
    int borderWidth() const { return 10; }
    QColor readoutBackgroundColor() const { return m_readoutBackgroundColor; }
    QFont scaleLabelFont() const { return m_scaleLabelFont; }
    QFont captionFont() const { return m_captionFont; }
    QFont readoutFont() const { return m_readoutFont; }

    int paintCount() const { return m_paintCount; }
    int faceBuildCount() const { return m_face.buildCount(); }
    const QPixmap& cachedFace() const { return m_face.cached(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTransform logicalTransform() const;
    void drawFace(QPainter& painter) const;
    void drawNeedles(QPainter& painter) const;
    void setFaceColor(QColor& member, const QColor& color);
    void setDynamicColor(QColor& member, const QColor& color);

    FrameUpdate* m_frame; // repaints at most once per frame
    AnimatedValue* m_needle;
    FaceCache m_face;
    double m_value = 0;
    QString m_readout = FormatReadout(0); // the value's text, made once per new value
    double m_setPoint = 0;
    QString m_caption;
    int m_arcWidth = 0;
    QColor m_captionColor{0xFFFFFFFF};
    QColor m_borderColor{0xFFA77464};
    QColor m_divisionColor{0xFFFFFFFF};
    QColor m_subdivisionColor{0xFFFFFFFF};
    QColor m_scaleLabelColor{0xFFFFFFFF};
    QColor m_readoutTextColor{0xFFFFFFFF};
    QColor m_needleInnerColor{0xFF46495E};
    QColor m_setPointColor{0xFFA77464};
    QColor m_setPointShineColor{0xFFA77464};
    QColor m_setPointSecondShineColor{0xFFA77464};

    const QList<GaugeSection> m_sections;
    const QColor m_needleColor{0xFFBDBDBD};
    const QColor m_backgroundColor{0xFF262835};
    const QColor m_rimColor{0xFF708090};
    const QColor m_readoutBackgroundColor{0xFF343648};
    const QFont m_scaleLabelFont;
    const QFont m_captionFont;
    const QFont m_readoutFont;
    int m_paintCount = 0;
};
