#pragma once

#include <QPixmap>
#include <functional>

class QPainter;
class QWidget;

// The static face of a painted widget, kept as a pixmap at the widget's size and device pixel
// ratio. Drawn again only when the size or the ratio changed or the owner invalidated it (a
// colour or a setting of the face changed), so a value change repaints only what moves.
class FaceCache final {
public:
    using Draw = std::function<void(QPainter&)>;

    void invalidate() { m_valid = false; }

    // The face for the widget as it is now; `draw` paints it in widget coordinates on a
    // transparent, antialiased pixmap when the cached one does not fit.
    const QPixmap& face(const QWidget& widget, const Draw& draw);

    // How many times the face was drawn: lets tests prove that values do not redraw it.
    int buildCount() const { return m_buildCount; }
    // The face as last drawn, at the device pixel ratio of the screen it was drawn for.
    const QPixmap& cached() const { return m_pixmap; }

private:
    QPixmap m_pixmap;
    bool m_valid = false;
    int m_buildCount = 0;
};
