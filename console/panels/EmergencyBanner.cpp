/*
 * Builds the emergency banner: a large centred label whose text colour is driven between two
 * colours by an endlessly looping one-second animation, written into the label's style sheet. The
 * animation runs only while the banner is visible and cycling is enabled, which showEvent,
 * hideEvent and setCycleEnabled keep in step. A double click on the banner or its label emits
 * acknowledged. The banner starts hidden.
 */
#include "console/panels/EmergencyBanner.h"

#include "style/DarkStyle.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

EmergencyBanner::EmergencyBanner(QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(QStringLiteral("ARRESTO DI EMERGENZA"), this))
    , m_animation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("pnlERROR"));
    SetPanelLook(this);
    m_label->setObjectName(QStringLiteral("lblERROR"));
    m_label->setAlignment(Qt::AlignCenter);
    QFont font = m_label->font();
    font.setPixelSize(72);
    m_label->setFont(font);
    m_label->setStyleSheet(
        QStringLiteral("color: #C03535; border: none; background: transparent;"));
    // The label would take the double click itself, so the banner watches it to raise acknowledged
    // from the text too.
    m_label->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label);

    m_animation->setObjectName(QStringLiteral("caniERROR"));
    m_animation->setStartValue(QColor(0xFFC03535));
    m_animation->setEndValue(QColor(0xFFFFC759));
    m_animation->setDuration(1000);
    // -1 loops until stop() is called.
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // A style sheet per frame is costly: 20 colours a second are plenty for the cycle.
        if (m_lastCycleFrame.isValid() && m_lastCycleFrame.elapsed() < 50)
            return;
        // The first frame always passes because the timer is not yet valid; later frames closer
        // than 50 ms apart are dropped.
        m_lastCycleFrame.start();
        showColour(value.value<QColor>());
    });
    hide();
}

void EmergencyBanner::mouseDoubleClickEvent(QMouseEvent* event) {
    Q_EMIT acknowledged();
    event->accept();
}

bool EmergencyBanner::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_label && event->type() == QEvent::MouseButtonDblClick) {
        Q_EMIT acknowledged();
        // Consumed here, so the label never handles the double click itself.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void EmergencyBanner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_cycleEnabled)
        m_animation->start();
}

void EmergencyBanner::setCycleEnabled(bool enabled) {
    m_cycleEnabled = enabled;
    if (!enabled) {
        m_animation->stop();
        // When stopped, the text goes back to the start colour rather than keeping whatever frame
        // the cycle had reached.
        showColour(m_animation->startValue().value<QColor>());
    } else if (isVisible()) {
        m_animation->start();
    }
}

void EmergencyBanner::showColour(const QColor& colour) {
    m_label->setStyleSheet(
        QStringLiteral("color: %1; border: none; background: transparent;").arg(colour.name()));
}

void EmergencyBanner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_animation->stop();
}
