/*
 * Caches a widget's static face as a pixmap: face() returns the stored one while it is valid and
 * matches the widget's pixel size and ratio, and otherwise redraws it through the caller's
 * callback.
 */
#include "console/widgets/FaceCache.h"

#include <QPainter>
#include <QWidget>

const QPixmap& FaceCache::face(const QWidget& widget, const Draw& draw) {
    const qreal ratio = widget.devicePixelRatioF();
    const QSize pixels = (QSizeF(widget.size()) * ratio).toSize();
    if (m_valid && m_pixmap.size() == pixels && m_pixmap.devicePixelRatio() == ratio)
        return m_pixmap;
    // A zero-sized widget still gets a 1 x 1 pixmap.
    m_pixmap = QPixmap(pixels.expandedTo(QSize(1, 1)));
    m_pixmap.setDevicePixelRatio(ratio);
    m_pixmap.fill(Qt::transparent);
    {
        QPainter painter(&m_pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        draw(painter);
    }
    m_valid = true;
    ++m_buildCount;
    return m_pixmap;
}
