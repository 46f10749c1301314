/*
 * Paints a bar chart of a stored series of doubles under a header band that holds a whole-number
 * value and a fixed description. Each setter stores its state and asks the FrameUpdate for a
 * repaint instead of painting at once, so a burst of changes is painted once. paintEvent fills the
 * background, lets drawBars scale every finite value between the series' smallest and largest,
 * then writes the header text right-aligned. A child QFrame paints over the left strip, and
 * resizeEvent keeps it at the widget's full height.
 */
#include "console/widgets/TrendIndicator.h"

#include "console/widgets/FrameUpdate.h"
#include "console/widgets/ValueText.h"
#include "console/widgets/WidgetFonts.h"

#include <QFrame>
#include <QPainter>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kHeaderHeight = 30; // band above the bars for the value and the description
constexpr int kTextMargin = 12;
// The starting series is 241 zeros whose first entry the constructor sets to 200. The scale
// therefore runs from 0 to 200, and only the first bar, at the left edge under the strip, has any
// height until values arrive.
constexpr int kInitialEntries = 241;
constexpr double kInitialTop = 200.0;

} // namespace

TrendIndicator::TrendIndicator(QWidget* parent)
    : QWidget(parent)
    // Four repaints a second at most: the device's messages come faster than anyone reads a trend.
    , m_frame(new FrameUpdate(this, kRepaintMs))
    , m_obscurer(new QFrame(this))
    , m_values(kInitialEntries, 0.0)
    , m_valueText(FormatWholeNumber(0))
    , m_descriptionText(QStringLiteral("Temperatura"))
    , m_valueFont(SegoeFont(14))
    , m_descriptionFont(SegoeFont(12)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_values[0] = kInitialTop;
    m_obscurer->setObjectName(QStringLiteral("rctObscurer"));
    m_obscurer->setFrameShape(QFrame::NoFrame);
    // Its own style sheet, so the application's dark style cannot repaint the strip.
    m_obscurer->setAttribute(Qt::WA_StyledBackground);
    m_obscurer->setStyleSheet(
        QStringLiteral("QFrame#rctObscurer { background-color: #262835; border: none; }"));
    m_obscurer->setGeometry(0, 0, obscurerWidth(), height());
}

void TrendIndicator::setValues(const QList<double>& values) {
    m_values = values;
    m_frame->request();
}

void TrendIndicator::append(double value) {
    m_values.append(value);
    m_frame->request();
}

void TrendIndicator::removeAt(int index) {
    if (index < 0 || index >= m_values.size())
        return;
    m_values.removeAt(index);
    m_frame->request();
}

// Compared as formatted text: 21.4 followed by 21.3 both read "21", so the second call asks for no
// repaint.
void TrendIndicator::setValueText(double value) {
    const QString text = FormatWholeNumber(value);
    if (text == m_valueText)
        return;
    m_valueText = text;
    m_frame->request();
}

void TrendIndicator::setBarColor(const QColor& color) {
    if (color == m_barColor)
        return;
    m_barColor = color;
    m_frame->request();
}

void TrendIndicator::setValueTextColor(const QColor& color) {
    if (color == m_valueTextColor)
        return;
    m_valueTextColor = color;
    m_frame->request();
}

QSize TrendIndicator::sizeHint() const {
    return QSize(800, 400);
}

QSize TrendIndicator::minimumSizeHint() const {
    return QSize(120, 60);
}

void TrendIndicator::resizeEvent(QResizeEvent* event) {
    m_obscurer->setGeometry(0, 0, obscurerWidth(), height());
    QWidget::resizeEvent(event);
}

// Half the outline is kept clear on the left, right and bottom so the bars' outer edges stay
// inside. For 800 by 400 with an outline of 2, the area is x 1, y 30, 798 wide and 369 tall.
QRectF TrendIndicator::plotArea() const {
    const double outline = barOutlineWidth();
    return QRectF(outline / 2, kHeaderHeight, std::max(0.0, width() - outline),
                  std::max(0.0, height() - kHeaderHeight - outline / 2));
}

// NaN and infinities are left out of the range. If no value is finite, low stays +inf and high
// stays -inf, so high > low is false and no bar gets a height.
void TrendIndicator::drawBars(QPainter& painter) const {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (double v : m_values) {
        if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    const QRectF plot = plotArea();
    if (m_values.isEmpty() || plot.isEmpty())
        return;
    // A flat series takes a span of 1 only to keep the division defined; the high > low test below
    // still gives every bar a fraction of 0. The smallest value also gets 0, so its bar never
    // shows.
    const double span = high > low ? high - low : 1.0;

    // Whole-pixel rectangles without antialiasing: the outline filled first, the bar inside it.
    // Hundreds of bars a frame stay on the raster engine's fast path this way.
    const int count = int(m_values.size());
    const int left = int(std::floor(plot.left()));
    const int bottom = int(std::floor(plot.bottom()));
    const double barWidth = plot.width() / count;
    const int outline = barOutlineWidth();
    QVarLengthArray<QRect, 256> outlines;
    QVarLengthArray<QRect, 256> fills;
    outlines.reserve(count);
    fills.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double v = m_values[i];
        const double fraction = std::isfinite(v) && high > low ? (v - low) / span : 0.0;
        // Each edge is rounded from its own exact position, so neighbours share an edge with no
        // gap or overlap. With a bar width of 3.31, bar 0 covers 0..3 and bar 1 covers 3..7.
        const int x0 = left + int(std::lround(i * barWidth));
        const int x1 = left + int(std::lround((i + 1) * barWidth));
        const int h = int(std::lround(fraction * plot.height()));
        if (x1 <= x0 || h <= 0)
            continue;
        const QRect bar(x0, bottom - h, x1 - x0, h);
        outlines.append(bar);
        // Inset by half the outline on the left, top and right, but not at the bottom. With an
        // outline of 2, a bar 2 pixels wide or 1 pixel tall has an empty inside and shows as
        // outline only.
        const QRect inside = bar.adjusted(outline / 2, outline / 2, -outline / 2, 0);
        if (inside.isValid())
            fills.append(inside);
    }
    // Outlines go first so each fill covers the middle of its outline; in the other order the
    // outlines would hide the bars.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_barOutlineColor);
    painter.drawRects(outlines.constData(), int(outlines.size()));
    painter.setBrush(m_barColor);
    painter.drawRects(fills.constData(), int(fills.size()));
    painter.restore();
}

void TrendIndicator::paintEvent(QPaintEvent*) {
    ++m_paintCount;
    QPainter painter(this);
    painter.fillRect(rect(), m_backgroundColor);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawBars(painter);

    const QRectF header(kTextMargin, 0, std::max(0, width() - 2 * kTextMargin), kHeaderHeight);
    painter.setFont(m_valueFont);
    painter.setPen(m_valueTextColor);
    QRectF valueBox;
    // valueBox receives the rectangle the value took, so the description ends one margin to the
    // left of the value.
    painter.drawText(header, Qt::AlignRight | Qt::AlignVCenter, m_valueText, &valueBox);
    painter.setFont(m_descriptionFont);
    painter.setPen(m_descriptionColor);
    painter.drawText(header.adjusted(0, 0, -valueBox.width() - kTextMargin, 0),
                     Qt::AlignRight | Qt::AlignVCenter, m_descriptionText);
}
