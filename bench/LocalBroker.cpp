/*
 * Runs a local mosquitto broker for as long as the object lives. The port is picked when the
 * object is built. start writes a config file for that port into the temporary directory and
 * launches the broker on it. consoleSettings hands the same port to the console, so the broker and
 * the console agree on it.
 */
#include "bench/LocalBroker.h"

#include "bench/FreePorts.h"

#include <QFile>
#include <QStandardPaths>

LocalBroker::LocalBroker()
    : m_port(FreeTcpPort()) {}

LocalBroker::~LocalBroker() {
    // Gives the broker up to five seconds to exit after being asked to stop.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
}

bool LocalBroker::start() {
    QFile conf(m_dir.filePath(QStringLiteral("mosquitto.conf")));
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\nlog_dest none\n")
                   .arg(m_port)
                   .toLatin1());
    conf.close();
    // The broker is looked up in /usr/sbin and /usr/bin. start reports success once the process
    // has started, which may be before it accepts connections.
    m_process.start(
        QStandardPaths::findExecutable(QStringLiteral("mosquitto"),
                                       {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")}),
        {QStringLiteral("-c"), conf.fileName()});
    return m_process.waitForStarted();
}

QByteArray LocalBroker::consoleSettings() const {
    return QStringLiteral("[Mqtt]\nHost=127.0.0.1\nPort=%1\nClientId=bench\n")
        .arg(m_port)
        .toLatin1();
}
