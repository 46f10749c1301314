#pragma once

#include "bench/FreePorts.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <chrono>

// The real console, run as an operator's computer runs it but on loopback only: a copy of the
// executable in a temporary folder with a calidra.ini that gives it free ports, a temporary home,
// the offscreen platform, and a working folder where it keeps its fallback traffic log. What it
// sends to the device and to the companion program lands in sockets nobody reads.
class ConsoleProcess final {
public:
    // `binary`: the console to copy; the temporary folder is made under `parentDir`.
    ConsoleProcess(const QString& binary, const QString& parentDir);
    ~ConsoleProcess();
    ConsoleProcess(const ConsoleProcess&) = delete;
    ConsoleProcess& operator=(const ConsoleProcess&) = delete;

    // Lines added to the console's calidra.ini (the lab network's sections); before start().
    void setExtraSettings(const QByteArray& ini) { m_extraSettings = ini; }
    // No companion program on this computer: the copies go to a port nobody listens on, as on a
    // computer where it is not running. Before start().
    void setNoCompanion() { m_companionOutPort = FreeUdpPort(); }
    // `display`: an X display (":5") to show the window on, as on a lab computer; empty runs the
    // console offscreen. `extraSettings`: more calidra.ini lines.
    bool start(const QString& display = QString(), const QString& extraSettings = QString());
    bool running() const;
    quint16 devicePort() const { return m_devicePort; }

    // "Rcvd=#" and "Rcvd=@" lines in the fallback traffic log so far; each call reads only what
    // the console appended since the last one.
    quint64 recordedStatus();
    quint64 recordedParameters();
    // Waits until the status count has not grown for `quiet` (at most `deadline`); returns it.
    quint64 settleRecorded(std::chrono::milliseconds quiet, std::chrono::milliseconds deadline);

    QString devicesJson() const;
    // The console's documents folder (its temporary home's), where it keeps the record.
    QString documentsDir() const { return m_root.filePath(QStringLiteral("home/Documents")); }
    // Processor time the console has used so far, user and system, in seconds.
    double cpuSeconds() const;
    // The first lines the console wrote on standard error.
    QString errorHead(int lines) const;

private:
    void writeSettings(const QString& extraSettings);
    void scanLog();

    QTemporaryDir m_root;
    QUdpSocket m_deviceSink;    // the device's command port: "WHO", "P?", discovery
    QUdpSocket m_companionSink; // the companion program's copy of every device message
    quint16 m_devicePort;
    quint16 m_debugPort;
    quint16 m_httpPort;
    quint16 m_companionInPort;
    quint16 m_companionOutPort = 0; // 0: the sink's, which holds the copies without reading them
    QProcess m_process;
    QFile m_log;
    QByteArray m_partialLine;
    QByteArray m_extraSettings;
    quint64 m_status = 0;
    quint64 m_parameters = 0;
};
