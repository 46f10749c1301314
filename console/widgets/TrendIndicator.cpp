#include "console/widgets/TrendIndicator.h"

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
constexpr int kInitialEntries = 241;
constexpr double kInitialTop = 200.0;

} // namespace

TrendIndicator::TrendIndicator(QWidget* parent)
    : QWidget(parent)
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
    update();
}

void TrendIndicator::append(double value) {
    m_values.append(value);
    update();
}

void TrendIndicator::removeAt(int index) {
    if (index < 0 || index >= m_values.size())
        return;
    m_values.removeAt(index);
    update();
}

void TrendIndicator::setValueText(double value) {
    const QString text = FormatWholeNumber(value);
    if (text == m_valueText)
        return;
    m_valueText = text;
    update();
}

void TrendIndicator::setBarColor(const QColor& color) {
    if (color == m_barColor)
        return;
    m_barColor = color;
    update();
}

void TrendIndicator::setValueTextColor(const QColor& color) {
    if (color == m_valueTextColor)
        return;
    m_valueTextColor = color;
    update();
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

QRectF TrendIndicator::plotArea() const {
    const double outline = barOutlineWidth();
    return QRectF(outline / 2, kHeaderHeight, std::max(0.0, width() - outline),
                  std::max(0.0, height() - kHeaderHeight - outline / 2));
}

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
    const double span = high > low ? high - low : 1.0;

    // Logical space: one unit per bar across, the stored range 0..1 upwards.
    QVarLengthArray<QRectF, 256> bars;
    bars.reserve(m_values.size());
    for (qsizetype i = 0; i < m_values.size(); ++i) {
        const double v = m_values[i];
        const double height = std::isfinite(v) && high > low ? (v - low) / span : 0.0;
        bars.append(QRectF(double(i), 0.0, 1.0, height));
    }
    painter.save();
    painter.translate(plot.bottomLeft());
    painter.scale(plot.width() / m_values.size(), -plot.height());
    QPen outline(m_barOutlineColor, barOutlineWidth());
    outline.setCosmetic(true); // 2 device-independent pixels, whatever the scale
    painter.setPen(outline);
    painter.setBrush(m_barColor);
    painter.drawRects(bars.constData(), int(bars.size()));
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
    painter.drawText(header, Qt::AlignRight | Qt::AlignVCenter, m_valueText, &valueBox);
    painter.setFont(m_descriptionFont);
    painter.setPen(m_descriptionColor);
    painter.drawText(header.adjusted(0, 0, -valueBox.width() - kTextMargin, 0),
                     Qt::AlignRight | Qt::AlignVCenter, m_descriptionText);
}
