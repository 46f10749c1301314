#pragma once

#include <QObject>
#include <QTimer>

class QWidget;

// Repaints a widget at most once per display frame. A change only marks the widget; one timer of
// a frame's length turns every mark made meanwhile into a single update(), so the paint rate
// stays at the screen's rate however fast the device's messages arrive.
class FrameUpdate final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrameUpdate)

public:
    static constexpr int kFrameMs = 16;

    explicit FrameUpdate(QWidget* widget);

    void request();
    bool pending() const { return m_timer.isActive(); }

private:
    QWidget* m_widget;
    QTimer m_timer;
};
