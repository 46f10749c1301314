#pragma once

#include "core/ConsoleConfig.h"
#include "core/UdpListener.h"

#include <QObject>

// The device's debug stream: every datagram on the debug port becomes one time-stamped line of a
// text file named after the executable, in the current directory.
class DebugChannel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DebugChannel)

public:
    explicit DebugChannel(const ConsoleConfig& config, QObject* parent = nullptr);

    void open(); // throws Failure naming the port when it is taken
    void close();

    // UI thread; never throws.
    void Log2NewFile(const QString& ALine);
    QString fileName() const;
    quint16 port() const { return m_udpsDebug.port(); }

private:
    void udpsDebugUDPRead(const QByteArray& datagram);

    const ConsoleConfig& m_config;
    UdpListener m_udpsDebug;
};
