#pragma once

#include <QObject>
#include <QRegion>
#include <QTimer>

class QWidget;

// Repaints a widget at most once per frame interval. A change only marks the widget (or a part of
// it); one timer of the interval's length turns every mark made meanwhile into a single update()
// of what was marked, so the paint rate stays bounded however fast the device's messages arrive,
// and a change to a small part repaints only that part.
class FrameUpdate final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrameUpdate)

public:
    static constexpr int kFrameMs = 16;

    explicit FrameUpdate(QWidget* widget, int intervalMs = kFrameMs);

    void request();                  // the whole widget
    void request(const QRect& area); // a part of it, in the widget's coordinates
    bool pending() const { return m_timer.isActive(); }

private:
    void flush();

    QWidget* m_widget;
    QTimer m_timer;
    QRegion m_dirty;
    bool m_whole = false;
};
