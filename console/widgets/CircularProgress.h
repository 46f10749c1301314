#pragma once

#include "console/widgets/RoundWidget.h"

#include <QColor>
#include <QFont>
#include <QString>

// The phase progress ring: a percentage as an arc that fills clockwise from the top, with a
// value marker, 100 ticks, the phase in the centre and the time left above (the caption). The
// value (RoundWidget's) is taken unclamped and written as it is; the arc shows it clamped to
// 0..100. The border follows the run state, so it is drawn over the face, never cached.
class CircularProgress final : public RoundWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CircularProgress)

public:
    explicit CircularProgress(QWidget* parent = nullptr);

    // The value text: the value rounded, followed by "%".
    using RoundWidget::valueText;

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

    // Fixed by the layout.
    QColor unfinishedColor() const { return m_unfinishedColor; }
    QColor indicatorDotColor() const { return m_indicatorDotColor; }
    int tickCount() const { return m_tickCount; }
    int tickSize() const { return m_tickSize; }
    QColor tickColor() const { return m_tickColor; }
    int tickWidth() const { return m_tickWidth; }
    QColor valueTextColor() const { return m_textColor; }
    QFont valueFont() const { return m_valueFont; }
    QFont tickTextFont() const { return m_tickTextFont; }

    QSize minimumSizeHint() const override;

protected:
    void drawFace(QPainter& painter) const override;
    void drawDynamic(QPainter& painter) const override;

private:
    QColor m_borderColor{0xFF000000};
    QColor m_fillColor{0xFFA77464};
    QColor m_indicatorColor{0xFFA77464};
    QColor m_tickTextColor{0xFFFFFFFF};
    QString m_centreText = QStringLiteral("Fase 0");

    const QColor m_unfinishedColor{0xFF46495E};
    const QColor m_indicatorDotColor{0xFFFFFFFF};
    const int m_tickCount = 100;
    const int m_tickSize = 5;
    const QColor m_tickColor{0xFF46495E};
    const int m_tickWidth = 2;
    const QColor m_textColor{0xFFFFFFFF};
    const QFont m_valueFont;
    const QFont m_tickTextFont;
    const QFont m_centreFont;
};
