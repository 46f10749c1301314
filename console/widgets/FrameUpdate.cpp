#include "console/widgets/FrameUpdate.h"

#include <QWidget>

FrameUpdate::FrameUpdate(QWidget* widget)
    : QObject(widget)
    , m_widget(widget)
    , m_timer(this) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(kFrameMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_widget->update(); });
}

void FrameUpdate::request() {
    if (!m_timer.isActive())
        m_timer.start();
}
