#pragma once

#include "console/widgets/FaceCache.h"
#include "console/widgets/ValueText.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class AnimatedValue;
class FrameUpdate;

// The phase progress ring: a percentage as an arc that fills clockwise from the top, with a
// value marker, 100 ticks, the phase in the centre and the time left above. Painted in a fixed
// 400 x 400 logical space; the value is taken unclamped, the arc shows it clamped to 0..100.
class CircularProgress final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CircularProgress)

public:
    // New values repaint at most this often; a glide runs at its own rate. A reading four times
    // a second is as much as an operator takes in, and the window stays cheap all day.
    static constexpr int kDataFrameMs = 250;

    explicit CircularProgress(QWidget* parent = nullptr);

    // The value as handed over, at once; the arc glides to it while the ring is visible.
    double value() const { return m_value; }
    void setValue(double value);
    // Where the arc is drawn now (0..100), part way through a glide.
    double displayedValue() const;
    // The value text: the value rounded, followed by "%".
    QString valueText() const { return m_valueText; }
    int animationDuration() const;
    void setAnimationDuration(int milliseconds);

    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor& color);
    QColor indicatorColor() const { return m_indicatorColor; }
    void setIndicatorColor(const QColor& color);
    QColor tickTextColor() const { return m_tickTextColor; }
    void setTickTextColor(const QColor& color);
    QString centreText() const { return m_centreText; }
    void setCentreText(const QString& text);
    QString caption() const { return m_caption; }
    void setCaption(const QString& text);

    // Fixed by the layout.
    QColor backgroundColor() const { return m_backgroundColor; }
    QColor unfinishedColor() const { return m_unfinishedColor; }
    int borderWidth() const { return m_borderWidth; }
    QColor indicatorDotColor() const { return m_indicatorDotColor; }
    int tickCount() const { return m_tickCount; }
    int tickSize() const { return m_tickSize; }
    QColor tickColor() const { return m_tickColor; }
    int tickWidth() const { return m_tickWidth; }
    QColor captionColor() const { return m_textColor; }
    QColor valueTextColor() const { return m_textColor; }
    QFont captionFont() const { return m_captionFont; }
    QFont valueFont() const { return m_valueFont; }
    QFont tickTextFont() const { return m_tickTextFont; }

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
    void setFaceColor(QColor& member, const QColor& color);
    void setDynamicColor(QColor& member, const QColor& color);

    FrameUpdate* m_frame; // repaints at most once per frame
    AnimatedValue* m_arc;
    FaceCache m_face;
    double m_value = 0;
    QString m_valueText = FormatPercent(0); // the value's text, made once per new value
    QColor m_borderColor{0xFF000000};
    QColor m_fillColor{0xFFA77464};
    QColor m_indicatorColor{0xFFA77464};
    QColor m_tickTextColor{0xFFFFFFFF};
    QString m_centreText = QStringLiteral("Fase 0");
    QString m_caption = QStringLiteral("Tempo restante 00:00:00");

    const QColor m_backgroundColor{0xFF262835};
    const QColor m_unfinishedColor{0xFF46495E};
    const int m_borderWidth = 10;
    const QColor m_indicatorDotColor{0xFFFFFFFF};
    const int m_tickCount = 100;
    const int m_tickSize = 5;
    const QColor m_tickColor{0xFF46495E};
    const int m_tickWidth = 2;
    const QColor m_textColor{0xFFFFFFFF};
    const QFont m_captionFont;
    const QFont m_valueFont;
    const QFont m_tickTextFont;
    const QFont m_centreFont;
    int m_paintCount = 0;
};
