#pragma once

#include "console/widgets/RoundWidget.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

// A coloured stretch of the dial's scale.
struct GaugeSection {
    double start = 0;
    double end = 0;
    QColor color;

    bool operator==(const GaugeSection&) const = default;
};

// The temperature dial: a needle over a 0-200 scale with coloured sections, a set-point needle,
// a digital readout and a two-line caption. The value (RoundWidget's) is the main needle's: it
// glides there while the dial is visible; the face holds the border, the scale and its labels.
class CircularGauge final : public RoundWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CircularGauge)

public:
    explicit CircularGauge(QWidget* parent = nullptr);

    // The digital readout of the value, "000,00" (the Italian decimal comma).
    QString readoutText() const { return valueText(); }

    // The extra needle: the set point.
    double setPoint() const { return m_setPoint; }
    void setSetPoint(double value);
    QColor setPointColor() const { return m_setPointColor; }
    void setSetPointColor(const QColor& color);
    QColor setPointShineColor() const { return m_setPointShineColor; }
    void setSetPointShineColor(const QColor& color);
    QColor setPointSecondShineColor() const { return m_setPointSecondShineColor; }
    void setSetPointSecondShineColor(const QColor& color);

    // The dial text is the caption, two lines; its colour follows the phase.
    using RoundWidget::setCaptionColor;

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
    double maximum() const { return scaleMaximum(); }
    int divisions() const { return 20; }
    int subdivisions() const { return 5; }
    int divisionWidth() const { return 1; }
    QList<GaugeSection> sections() const { return m_sections; }
    QColor needleColor() const { return m_needleColor; }
    QColor needleShineColor() const { return m_needleColor; }
    QColor needleOuterCentreColor() const { return backgroundColor(); }
    QColor outerCircleColor() const { return backgroundColor(); }
    QColor innerCircleColor() const { return backgroundColor(); }
    QColor rimColor() const { return m_rimColor; }
    int rimWidth() const { return 2; }
    QColor readoutBackgroundColor() const { return m_readoutBackgroundColor; }
    QFont scaleLabelFont() const { return m_scaleLabelFont; }
    QFont readoutFont() const { return m_readoutFont; }

    QSize minimumSizeHint() const override;

protected:
    void drawFace(QPainter& painter) const override;
    void drawDynamic(QPainter& painter) const override;

private:
    // Where a value sits on the scale, in degrees counter-clockwise from 3 o'clock.
    double angleFor(double value) const;
    void drawNeedles(QPainter& painter) const;

    double m_setPoint = 0;
    int m_arcWidth = 0;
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
    const QColor m_rimColor{0xFF708090};
    const QColor m_readoutBackgroundColor{0xFF343648};
    const QFont m_scaleLabelFont;
    const QFont m_readoutFont;
};
