#include "history/ChartWidget.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

ChartWidget::ChartWidget(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("chartRun"));
    setMinimumSize(400, 250);
    setMouseTracking(false);
}

void ChartWidget::setChart(RunChart chart) {
    m_chart = std::move(chart);
    setView(0, std::max(m_chart.duration(), 1.0));
}

void ChartWidget::setMessage(const QString& message) {
    m_message = message;
    update();
}

void ChartWidget::setView(double from, double to) {
    const double total = std::max(m_chart.duration(), 1.0);
    const double span = std::clamp(to - from, std::min(5.0, total), total);
    from = std::clamp(from, 0.0, total - span);
    m_from = from;
    m_to = from + span;
    update();
}

double ChartWidget::timeAt(double x) const {
    const QRectF plot = RunChart::PlotRect(rect());
    return m_from + (x - plot.left()) / plot.width() * (m_to - m_from);
}

void ChartWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const RunChart::Palette palette = RunChart::Dark();
    if (m_message.isEmpty()) {
        m_chart.paint(painter, rect(), m_from, m_to, palette);
        return;
    }
    painter.fillRect(rect(), palette.background);
    painter.setPen(palette.alarm);
    painter.drawText(rect().adjusted(24, 24, -24, -24), Qt::AlignCenter | Qt::TextWordWrap,
                     m_message);
}

void ChartWidget::wheelEvent(QWheelEvent* event) {
    const double at = timeAt(event->position().x());
    const double factor = std::pow(0.8, event->angleDelta().y() / 120.0);
    setView(at - (at - m_from) * factor, at + (m_to - at) * factor);
    event->accept();
}

void ChartWidget::mousePressEvent(QMouseEvent* event) {
    m_dragX = event->position().x();
}

void ChartWidget::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragX < 0 || !(event->buttons() & Qt::LeftButton))
        return;
    const double shift = timeAt(m_dragX) - timeAt(event->position().x());
    m_dragX = event->position().x();
    setView(m_from + shift, m_to + shift);
}

void ChartWidget::mouseDoubleClickEvent(QMouseEvent*) {
    setView(0, std::max(m_chart.duration(), 1.0));
}

bool ChartWidget::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QRectF plot = RunChart::PlotRect(rect());
    const double pixel = (m_to - m_from) / plot.width();
    const double at = timeAt(help->pos().x());
    QStringList texts;
    for (const RunChart::Marker& marker : m_chart.markers())
        if (std::abs(marker.t - at) <= 4 * pixel)
            texts << marker.text;
    if (texts.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), texts.join(QLatin1Char('\n')), this);
    return true;
}
