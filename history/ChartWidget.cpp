/*
 * Keeps a visible window m_from..m_to, in seconds, over a RunChart. The wheel, drags and keys move
 * it always through setView, which clamps the window to the run. Painting delegates the chart to
 * RunChart::paint and draws the cursor line and readout box on top. A non-empty message replaces
 * the chart and also disables notes and the context menu. Pixel x and time map linearly across
 * RunChart::PlotRect, through timeAt and its inverse in paintEvent.
 */
#include "history/ChartWidget.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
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
    setMouseTracking(true); // the readout follows the pointer
    setFocusPolicy(Qt::ClickFocus);
}

void ChartWidget::setChart(RunChart chart) {
    m_chart = std::move(chart);
    m_cursor.reset();
    showAll();
}

void ChartWidget::updateChart(RunChart chart) {
    // A view that reached the end follows the run as it grows.
    const bool following = m_to >= std::max(m_chart.duration(), 1.0) - 0.001;
    const double from = m_from;
    const double to = m_to;
    m_chart = std::move(chart);
    setView(from, following ? std::max(m_chart.duration(), 1.0) : to);
}

void ChartWidget::setMessage(const QString& message) {
    m_message = message;
    update();
}

void ChartWidget::setView(double from, double to) {
    const double total = std::max(m_chart.duration(), 1.0);
    // The span stays between 5 s (or the whole run, if shorter) and the whole run. For example,
    // with a 100 s run, setView(98, 99) widens to 5 s and shifts back to 95..100.
    const double span = std::clamp(to - from, std::min(5.0, total), total);
    from = std::clamp(from, 0.0, total - span);
    m_from = from;
    m_to = from + span;
    update();
}

void ChartWidget::showAll() {
    setView(0, std::max(m_chart.duration(), 1.0));
}

void ChartWidget::setCursorTime(std::optional<double> t) {
    m_cursor = t;
    update();
}

QString ChartWidget::readoutText() const {
    return m_cursor && !m_chart.empty() ? m_chart.readoutText(*m_cursor) : QString();
}

double ChartWidget::timeAt(double x) const {
    const QRectF plot = RunChart::PlotRect(rect());
    // For example, with the plot from x 50 to 450 and a view of 10..30 s, x 250 gives 20 s.
    return m_from + (x - plot.left()) / plot.width() * (m_to - m_from);
}

qint64 ChartWidget::timeMsAt(double x) const {
    // Absolute milliseconds from the chart's origin, rounded to the nearest millisecond.
    return qint64(std::llround(double(m_chart.originMs()) + timeAt(x) * 1000));
}

void ChartWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const RunChart::Palette palette = RunChart::Dark();
    if (!m_message.isEmpty()) {
        painter.fillRect(rect(), palette.background);
        painter.setPen(palette.alarm);
        painter.drawText(rect().adjusted(24, 24, -24, -24), Qt::AlignCenter | Qt::TextWordWrap,
                         m_message);
        return;
    }
    m_chart.paint(painter, rect(), m_from, m_to, palette);
    const QString readout = readoutText();
    if (readout.isEmpty())
        return;
    // The cursor's line and, in a box at the plot's top left, what it reads.
    const QRectF plot = RunChart::PlotRect(rect());
    // The inverse of timeAt, placing the line at the cursor's time.
    const double x = plot.left() + (*m_cursor - m_from) / (m_to - m_from) * plot.width();
    painter.setPen(QPen(palette.text, 1));
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    QFont font = painter.font();
    font.setPointSizeF(8.5);
    painter.setFont(font);
    const QRectF box = QRectF(plot.left() + 6, plot.top() + 14,
                              painter.fontMetrics().horizontalAdvance(readout) + 16,
                              painter.fontMetrics().height() + 8);
    painter.fillRect(box, QColor(0x14, 0x15, 0x1C));
    painter.setPen(QPen(palette.grid, 1));
    painter.drawRect(box);
    painter.setPen(palette.text);
    painter.drawText(box, Qt::AlignCenter, readout);
}

void ChartWidget::wheelEvent(QWheelEvent* event) {
    const double at = timeAt(event->position().x());
    // One notch forward (120) gives a factor of 0.8, and the time under the pointer stays put. For
    // example, a view of 0..100 zoomed at 50 becomes 10..90.
    const double factor = std::pow(0.8, event->angleDelta().y() / 120.0);
    setView(at - (at - m_from) * factor, at + (m_to - at) * factor);
    event->accept();
}

void ChartWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_dragX = event->position().x();
}

void ChartWidget::mouseReleaseEvent(QMouseEvent*) {
    // Setting -1 ends any drag, whichever button was released.
    m_dragX = -1;
}

void ChartWidget::mouseMoveEvent(QMouseEvent* event) {
    const QRectF plot = RunChart::PlotRect(rect());
    const double px = event->position().x();
    if (plot.contains(event->position()) && !m_chart.empty())
        setCursorTime(timeAt(px));
    else if (m_cursor)
        setCursorTime(std::nullopt);
    // A negative m_dragX means no drag is under way. The readout above is updated even during a
    // drag.
    if (m_dragX < 0 || !(event->buttons() & Qt::LeftButton))
        return;
    // Dragging right makes the shift negative, so the view moves to earlier times and the content
    // follows the pointer.
    const double shift = timeAt(m_dragX) - timeAt(px);
    m_dragX = px;
    setView(m_from + shift, m_to + shift);
}

void ChartWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (m_chart.empty() || !m_message.isEmpty() ||
        !RunChart::PlotRect(rect()).contains(event->position()))
        return;
    Q_EMIT noteRequested(timeMsAt(event->position().x()));
}

void ChartWidget::leaveEvent(QEvent*) {
    setCursorTime(std::nullopt);
}

void ChartWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Home)
        showAll();
    else
        QWidget::keyPressEvent(event);
}

void ChartWidget::contextMenuEvent(QContextMenuEvent* event) {
    if (m_chart.empty() || !m_message.isEmpty())
        return;
    QMenu menu(this);
    // Read before exec, which runs its own event loop while the menu is open.
    const double x = event->pos().x();
    const bool inPlot = RunChart::PlotRect(rect()).contains(event->pos());
    QAction* note = menu.addAction(QStringLiteral("Aggiungi nota qui"));
    note->setEnabled(inPlot);
    QAction* all = menu.addAction(QStringLiteral("Mostra tutta la preparazione"));
    const QAction* chosen = menu.exec(event->globalPos());
    if (chosen == note)
        Q_EMIT noteRequested(timeMsAt(x));
    else if (chosen == all)
        showAll();
}

bool ChartWidget::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QRectF plot = RunChart::PlotRect(rect());
    // Seconds per pixel, so every marker within four pixels of the pointer adds its text.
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
    // The tooltip event is consumed here whether or not a text was shown.
    return true;
}
