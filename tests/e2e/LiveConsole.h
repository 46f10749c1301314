#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <chrono>
#include <functional>
#include <utility>

// The real console and the real simulator on loopback: the console's executable copied into a
// temporary folder with a settings file that points it at the simulator, a temporary home for
// its documents folder, the offscreen platform, and a companion-program socket on the side.
class LiveConsole final {
public:
    LiveConsole();
    ~LiveConsole();
    LiveConsole(const LiveConsole&) = delete;
    LiveConsole& operator=(const LiveConsole&) = delete;

    // `consoleArguments`: the console's command line (any argument makes its firmware server
    // listen from the start).
    void start(const QStringList& consoleArguments = {});
    // An X display (":N") for the console's window instead of the offscreen platform; set before
    // start().
    void setDisplay(const QString& display) { m_display = display; }
    // More sections of calidra.ini (e.g. "[Web]\nPort=…\n") after the network and timing ones;
    // set before start().
    void setExtraSettings(const QString& sections) { m_extraSettings = sections; }
    qint64 consolePid() const { return m_console.processId(); }
    // Waits for the console to end by itself: its exit code, or -2 when it is still running
    // after `deadline`, -1 when a signal ended it.
    int waitForConsoleExit(std::chrono::milliseconds deadline);
    void simCommand(const QString& line); // typed on the simulator's standard input

    bool consoleRunning() const;
    // Sends the console a signal and waits for it to end: its exit code, or -1 when it was ended
    // by a signal or did not end within `deadline`.
    int signalConsole(int signalNumber, std::chrono::milliseconds deadline);
    // Starts a second console from the same folder and settings; returns its exit code and
    // what it wrote on standard error.
    std::pair<int, QString> runSecondConsole();
    QString appDir() const;
    QString workDir() const;
    QString documentsDir() const;
    QString readFile(const QString& path) const;
    QString fallbackLog() const; // the traffic log while no preparation is named
    QString devicesFile() const;
    quint16 consolePort() const { return m_consolePort; }
    // The console's firmware server port (HttpPort), where the simulator fetches its image.
    quint16 httpPort() const { return m_httpPort; }
    QString debugFile() const; // the console's record of the device's debug stream

    // Companion program's side.
    void companionSend(const QByteArray& datagram);
    QStringList companionReceived(); // everything the console copied to the companion so far

    static bool waitUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds deadline = std::chrono::seconds(20));

private:
    static quint16 freeUdpPort();
    static quint16 freeTcpPort();
    void writeSettings();

    QTemporaryDir m_root;
    quint16 m_consolePort;
    quint16 m_simPort;
    quint16 m_debugPort;
    quint16 m_companionIn;
    quint16 m_companionOut;
    quint16 m_httpPort;
    QString m_display;
    QString m_extraSettings;
    QUdpSocket m_companion;
    QStringList m_companionSeen;
    QProcess m_console;
    QProcess m_sim;
};
