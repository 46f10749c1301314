#include "CircularGauge.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {
constexpr double kMaximum = 200.0;
constexpr double kStartAngle = 225.0; // degrees, counter-clockwise from 3 o'clock
constexpr double kSweep = 270.0;

double AngleFor(double value) {
    return kStartAngle - kSweep * std::clamp(value, 0.0, kMaximum) / kMaximum;
}
} // namespace

CircularGauge::CircularGauge(QWidget* parent)
    : QWidget(parent) {
    setMinimumSize(120, 120);
}

void CircularGauge::setArcWidth(int width) {
    m_arcWidth = width;
    update();
}

void CircularGauge::setValue(double value) {
    m_value = value;
    update();
}

void CircularGauge::setSetPoint(double value) {
    m_setPoint = value;
    update();
}

void CircularGauge::setCaption(const QString& caption) {
    m_caption = caption;
    update();
}

void CircularGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0xFF262835));
    const int side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(side / 200.0, side / 200.0);

    const QRectF dial(-90, -90, 180, 180);
    painter.setPen(QPen(QColor(0xFF708090), 2));
    painter.drawEllipse(dial);
    painter.setPen(QPen(QColor(0xFF46495E), 6));
    painter.drawArc(dial.adjusted(8, 8, -8, -8), int(AngleFor(0) * 16), int(-kSweep * 16));
    if (m_arcWidth > 0) {
        painter.setPen(QPen(QColor(0xFFC03535), m_arcWidth));
        painter.drawArc(dial.adjusted(8, 8, -8, -8), int(AngleFor(180) * 16),
                        int(-kSweep * 20 / kMaximum * 16));
    }

    auto needle = [&painter](double value, const QColor& color, double length) {
        painter.save();
        painter.rotate(-AngleFor(value));
        painter.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, 0), QPointF(length, 0));
        painter.restore();
    };
    needle(m_setPoint, QColor(0xFF71AD9E), 70);
    needle(m_value, QColor(0xFFBDBDBD), 80);

    painter.setPen(Qt::white);
    painter.drawText(QRectF(-80, 30, 160, 24), Qt::AlignCenter,
                     QString::number(m_value, 'f', 1) + QStringLiteral(" °C"));
    painter.drawText(QRectF(-80, 55, 160, 24), Qt::AlignCenter, m_caption);
}
