/*
 * Watches the raw X event stream for the destruction of one window's native window. When it is
 * destroyed, it closes that window and quits the application on the next loop turn. Without XCB
 * headers the filter does nothing.
 */
#include "console/WindowLossWatcher.h"

#include <QCoreApplication>
#include <QTimer>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define CALIDRA_HAS_XCB 1
#endif

WindowLossWatcher::WindowLossWatcher(QWidget& window)
    : m_window(&window) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowLossWatcher::~WindowLossWatcher() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool WindowLossWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
#ifdef CALIDRA_HAS_XCB
    if (eventType != "xcb_generic_event_t" || !m_window)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Masking off the high bit also matches destroy notifications that another client sent as
    // synthetic events.
    if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY)
        return false;
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    // Calling winId on a window not yet created would create a native window, so an uncreated
    // window is skipped first.
    if (!m_window->testAttribute(Qt::WA_WState_Created) ||
        destroyed->window != static_cast<xcb_window_t>(m_window->winId()))
        return false;
    // Not from inside the platform's event handling: the close runs at the next turn of the loop.
    QTimer::singleShot(0, m_window, [window = m_window] {
        if (window)
            window->close();
        QCoreApplication::quit();
    });
#else
    Q_UNUSED(eventType)
    Q_UNUSED(message)
#endif
    return false;
}
