#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <QtGlobal>

// Debian's mosquitto on a free loopback port, anonymous, silent, for as long as this object
// lives. The console's MQTT publishing goes there in the benchmarks that measure it.
class LocalBroker final {
public:
    LocalBroker();
    ~LocalBroker();
    LocalBroker(const LocalBroker&) = delete;
    LocalBroker& operator=(const LocalBroker&) = delete;

    bool start(); // false when mosquitto could not be started
    quint16 port() const { return m_port; }
    // The console's calidra.ini lines that publish to this broker.
    QByteArray consoleSettings() const;

private:
    QTemporaryDir m_dir;
    quint16 m_port;
    QProcess m_process;
};
