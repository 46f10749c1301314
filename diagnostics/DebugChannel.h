#pragma once

#include "core/ConsoleConfig.h"
#include "core/UdpListener.h"

#include <QObject>
#include <functional>

// The device's debug stream: every datagram from the device on the debug port becomes one
// time-stamped line of a text file named after the executable, in the current directory. Datagrams
// from any other host are dropped, so a stranger cannot fill the disk through this port.
class DebugChannel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DebugChannel)

public:
    using SenderCheck = std::function<bool(const QHostAddress&)>;
    using LogFn = std::function<void(const QString&)>; // an operator-log line

    // `fromDevice` tells the device's addresses; `log` hears once when the file stops taking
    // lines (a full disk, say) and once when it takes them again.
    DebugChannel(const ConsoleConfig& config, SenderCheck fromDevice, LogFn log,
                 QObject* parent = nullptr);

    void open(); // throws Failure naming the port when it is taken
    void close();

    // UI thread; never throws.
    void Log2NewFile(const QString& ALine);
    QString fileName() const;
    quint16 port() const { return m_udpsDebug.port(); }

private:
    void udpsDebugUDPRead(const QByteArray& datagram, const QHostAddress& sender);

    const ConsoleConfig& m_config;
    SenderCheck m_fromDevice;
    LogFn m_log;
    UdpListener m_udpsDebug;
    bool m_writeFailing = false;
};
