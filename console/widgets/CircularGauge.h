#pragma once

#include <QColor>
#include <QWidget>

// The temperature dial: a needle over a 0-200 scale with a set-point needle and a caption.
// Painted in a fixed 200x200 logical space; state changes only through the setters.
class CircularGauge final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CircularGauge)

public:
    explicit CircularGauge(QWidget* parent = nullptr);

    int arcWidth() const { return m_arcWidth; }
    void setArcWidth(int width);
    double value() const { return m_value; }
    void setValue(double value);
    double setPoint() const { return m_setPoint; }
    void setSetPoint(double value);
    QString caption() const { return m_caption; }
    void setCaption(const QString& caption);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_arcWidth = 0;
    double m_value = 0;
    double m_setPoint = 0;
    QString m_caption;
};
