#pragma once

#include <QObject>
#include <QTimer>

class ConsoleSession;
class TFMain;

// The console's start-up steps, in their order, driven by the program entry (and by tests the same
// way): FormCreate (the session's initial state; the start-up timer armed), the window shown,
// FormShow (the device greeted, the firmware server decided), and one startupDelay later
// tmrInitTimer (the window's bounds and a clean log, then the command line, the registry,
// discovery and the watchdog, then what the command line asks of the window). A child of the
// window, so nothing fires once the window is gone. UI thread only.
class ConsoleStartUp final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConsoleStartUp)

public:
    ConsoleStartUp(ConsoleSession& session, TFMain& window);

    void FormCreate();
    void FormShow(); // once the window is shown

private:
    void tmrInitTimer();

    ConsoleSession& m_session;
    TFMain& m_window;
    QTimer* const tmrInit;
};
