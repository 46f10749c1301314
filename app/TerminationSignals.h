#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (logout, `systemctl stop`, `kill`, Ctrl+C in a terminal) turned into
// a Qt signal on the UI thread, so the console ends by the same road as closing its window. The
// system's handler only writes one byte to a pipe (nothing else is safe there); the pipe's reading
// end wakes the event loop. One instance per process. Elsewhere than on a POSIX system it does
// nothing.
class TerminationSignals final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminationSignals)

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override; // the system's default handlers come back

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
};
