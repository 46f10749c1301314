/*
 * Collects repaint marks until a single-shot timer fires, then issues one update() for the whole
 * widget or for the collected region, and clears both.
 */
#include "console/widgets/FrameUpdate.h"

#include <QWidget>

FrameUpdate::FrameUpdate(QWidget* widget, int intervalMs)
    : QObject(widget)
    , m_widget(widget)
    , m_timer(this) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &FrameUpdate::flush);
}

void FrameUpdate::request() {
    m_whole = true;
    // A running timer is left alone, so later marks never delay the flush.
    if (!m_timer.isActive())
        m_timer.start();
}

void FrameUpdate::request(const QRect& area) {
    if (!m_whole)
        m_dirty += area;
    if (!m_timer.isActive())
        m_timer.start();
}

void FrameUpdate::flush() {
    if (m_whole)
        m_widget->update();
    else
        m_widget->update(m_dirty);
    m_whole = false;
    m_dirty = QRegion();
}
