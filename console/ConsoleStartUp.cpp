/*
 * Drives the console's start-up in order: FormCreate creates the session and starts a single-shot
 * timer set to the configured startupDelay. FormShow shows the session. When the timer fires, the
 * window is prepared and then given the session's startUp result as its command line.
 */
#include "console/ConsoleStartUp.h"

#include "app/ConsoleSession.h"
#include "console/TFMain.h"

ConsoleStartUp::ConsoleStartUp(ConsoleSession& session, TFMain& window)
    : QObject(&window)
    , m_session(session)
    , m_window(window)
    , tmrInit(new QTimer(this)) {
    setObjectName(QStringLiteral("ConsoleStartUp"));
    tmrInit->setObjectName(QStringLiteral("tmrInit"));
    tmrInit->setSingleShot(true);
    tmrInit->setInterval(m_session.config().startupDelay);
    connect(tmrInit, &QTimer::timeout, this, &ConsoleStartUp::tmrInitTimer);
    // Closing the window ends the start-up that has not happened yet.
    connect(&m_window, &TFMain::closing, tmrInit, &QTimer::stop);
}

void ConsoleStartUp::FormCreate() {
    m_session.create();
    tmrInit->start();
}

void ConsoleStartUp::FormShow() {
    m_session.show();
}

// Runs once, startupDelay after FormCreate, unless the window's closing signal has stopped the
// timer.
void ConsoleStartUp::tmrInitTimer() {
    m_window.prepareStartUp();
    m_window.applyCommandLine(m_session.startUp());
}
