#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

class FrameUpdate;
class QFrame;

// The temperature trend: one bar per stored value, side by side with no gap, scaled between the
// smallest and the largest stored value, with the latest temperature and a description above.
// A strip along the left edge (`rctObscurer`) hides the leftmost bars. The owner bounds the
// series; every change costs at most one paint per frame. Nothing here is static but a flat
// background, so there is no cached face: the bars are one batched draw per paint.
class TrendIndicator final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrendIndicator)

public:
    static constexpr int kRepaintMs = 250;
    explicit TrendIndicator(QWidget* parent = nullptr);

    QList<double> values() const { return m_values; }
    void setValues(const QList<double>& values);
    void append(double value);
    // An index outside the series is ignored.
    void removeAt(int index);

    // The value text: the number as a whole number.
    QString valueText() const { return m_valueText; }
    void setValueText(double value);

    QColor barColor() const { return m_barColor; }
    void setBarColor(const QColor& color);
    QColor valueTextColor() const { return m_valueTextColor; }
    void setValueTextColor(const QColor& color);

    // Fixed by the layout.
    QColor barOutlineColor() const { return m_barOutlineColor; }
    int barOutlineWidth() const { return 2; }
    QColor backgroundColor() const { return m_backgroundColor; }
    QString descriptionText() const { return m_descriptionText; }
    QColor descriptionColor() const { return m_descriptionColor; }
    QFont valueFont() const { return m_valueFont; }
    QFont descriptionFont() const { return m_descriptionFont; }
    QFrame* obscurer() const { return m_obscurer; }
    static constexpr int obscurerWidth() { return 50; }

    int paintCount() const { return m_paintCount; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF plotArea() const;
    void drawBars(QPainter& painter) const;

    FrameUpdate* m_frame; // repaints at most once per frame
    QFrame* m_obscurer;
    QList<double> m_values;
    QString m_valueText;
    QColor m_barColor{0xFFA77464};
    QColor m_valueTextColor{0xFFA77464};

    const QColor m_barOutlineColor{0xFF46495E};
    const QColor m_backgroundColor{0xFF262835};
    const QString m_descriptionText;
    const QColor m_descriptionColor{0xFF2F4F4F};
    const QFont m_valueFont;
    const QFont m_descriptionFont;
    int m_paintCount = 0;
};
