/*
 * Keeps the value, its text and the caption of the round widgets, and turns each change into the
 * cheapest repaint. Values and dynamic settings mark the widget through FrameUpdate; face settings
 * also invalidate the FaceCache. paintEvent draws the cached face, then the subclass's moving
 * parts through the same centred, scaled transform.
 */
#include "console/widgets/RoundWidget.h"

#include "console/widgets/AnimatedValue.h"
#include "console/widgets/FrameUpdate.h"
#include "console/widgets/RoundPainting.h"
#include "console/widgets/WidgetFonts.h"

#include <QPainter>
#include <algorithm>
#include <numbers>

namespace {

// Both "\r\n" and "\n" become "\n", the line break drawText splits on.
QString CaptionLines(QString caption) {
    return caption.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

} // namespace

RoundWidget::RoundWidget(const RoundScale& scale, const QString& caption, QWidget* parent)
    : QWidget(parent)
    , m_scale(scale)
    , m_frame(new FrameUpdate(this, kDataFrameMs))
    , m_glide(new AnimatedValue(scale.glideMs, this))
    , m_valueText(scale.formatValue(0))
    , m_caption(caption)
    , m_captionLines(CaptionLines(caption))
    , m_captionFont(SegoeFont(16)) {
    // The face fills the whole widget with an opaque background, so Qt does not need to clear the
    // widget before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A glide repaints at its own frame rate; a value that jumps waits for the next data frame.
    connect(m_glide, &AnimatedValue::displayedChanged, this, [this] {
        if (m_glide->isMoving())
            update();
        else
            m_frame->request();
    });
}

RoundWidget::~RoundWidget() = default;

void RoundWidget::setValue(double value) {
    // The device resends its values with every status message, mostly unchanged.
    if (value == m_value && std::signbit(value) == std::signbit(m_value))
        return;
    m_value = value;
    // A step of the moving part under a pixel and a half is not worth a glide.
    const double pixelsPerUnit = m_scale.sweepDegrees * std::numbers::pi / 180.0 / m_scale.maximum *
                                 m_scale.glideRadius * std::min(width(), height()) / kSide;
    m_glide->setSmallestVisibleStep(pixelsPerUnit > 0 ? 1.5 / pixelsPerUnit : 0.0);
    m_glide->setTarget(onScale(value), isVisible());
    QString text = m_scale.formatValue(value);
    if (text == m_valueText)
        return;
    m_valueText = std::move(text);
    if (m_scale.valueTextBox.isEmpty())
        m_frame->request();
    else // only the text's box: the face and the moving part stay as they are
        m_frame->request(logicalTransform().mapRect(m_scale.valueTextBox).toAlignedRect());
}

double RoundWidget::displayedValue() const {
    return m_glide->displayed();
}

int RoundWidget::animationDuration() const {
    return m_glide->duration();
}

void RoundWidget::setAnimationDuration(int milliseconds) {
    m_glide->setDuration(milliseconds);
}

void RoundWidget::setCaption(const QString& caption) {
    if (caption == m_caption)
        return;
    m_caption = caption;
    m_captionLines = CaptionLines(caption);
    m_frame->request();
}

void RoundWidget::setCaptionColor(const QColor& color) {
    setDynamicSetting(m_captionColor, color);
}

QSize RoundWidget::sizeHint() const {
    return QSize(400, 400);
}

double RoundWidget::onScale(double value) const {
    return std::isfinite(value) ? std::clamp(value, 0.0, m_scale.maximum) : 0.0;
}

void RoundWidget::drawCaption(QPainter& painter, const QRectF& box, int flags) const {
    RoundPainting::Text(painter, box, flags, m_captionFont, m_captionColor, m_captionLines);
}

void RoundWidget::faceChanged() {
    m_face.invalidate();
    m_frame->request();
}

void RoundWidget::dynamicChanged() {
    m_frame->request();
}

QTransform RoundWidget::logicalTransform() const {
    // Example: 800 x 600 gives side 600 and scale 1.5, so logical -200..200 spans x 100..700
    // around the centre (400, 300).
    const double side = std::min(width(), height());
    QTransform transform;
    transform.translate(width() / 2.0, height() / 2.0);
    transform.scale(side / kSide, side / kSide);
    return transform;
}

void RoundWidget::paintEvent(QPaintEvent*) {
    ++m_paintCount;
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_face.face(*this, [this](QPainter& face) {
        // The background is filled before the transform is set, so the pixmap is opaque beyond the
        // logical square too.
        face.fillRect(rect(), m_backgroundColor);
        face.setTransform(logicalTransform());
        drawFace(face);
    }));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setTransform(logicalTransform());
    drawDynamic(painter);
}

void RoundWidget::hideEvent(QHideEvent* event) {
    // The glide is ended on hide, so a hidden widget does not keep animating.
    m_glide->finish();
    QWidget::hideEvent(event);
}
