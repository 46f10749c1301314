#pragma once

// Event-loop waits for the widget tests: no QtTest here, and no real-time sleeps beyond the
// short settle periods that prove something did not happen.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QString>
#include <QWidget>
#include <chrono>

namespace WidgetTest {

// Processes events until `done` holds or `deadline` passes; true when it held.
template <typename Predicate>
bool waitUntil(Predicate&& done, std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
    const QDeadlineTimer expiry(deadline);
    while (!done()) {
        if (expiry.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Processes events for `duration`, for checks that something does NOT happen.
inline void settle(std::chrono::milliseconds duration) {
    waitUntil([] { return false; }, duration);
}

// Shows a widget as a window and waits for its first paint; true when it was painted.
template <typename Widget>
bool showAndPaint(Widget& widget) {
    widget.show();
    return waitUntil([&] { return widget.paintCount() > 0; });
}

// When CALIDRA_RENDER_DIR is set, keeps a render there for a person to look at.
inline void keepRender(const QImage& image, const QString& name) {
    const QString dir = qEnvironmentVariable("CALIDRA_RENDER_DIR");
    if (!dir.isEmpty())
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace WidgetTest
