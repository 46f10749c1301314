#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

// Ends the console when its window is destroyed from outside (another X client, a session that
// tears windows down without a window manager): an invisible console would keep the device port,
// receiving and logging, and the next start would fail with "port in use". The window is closed
// by the same road as the operator's close, then the application quits. Install one per window.
// (A broken X connection needs nothing here: Qt ends the process itself, and the session's close
// steps run from the program's exit handler.)
class WindowLossWatcher final : public QAbstractNativeEventFilter {
public:
    explicit WindowLossWatcher(QWidget& window);
    ~WindowLossWatcher() override;
    WindowLossWatcher(const WindowLossWatcher&) = delete;
    WindowLossWatcher& operator=(const WindowLossWatcher&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QPointer<QWidget> m_window;
};
