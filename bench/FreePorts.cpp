/*
 * Each function binds a throwaway loopback socket to port 0 and returns the port the system
 * assigned before the probe closes.
 */
#include "bench/FreePorts.h"

#include <QTcpServer>
#include <QUdpSocket>

quint16 FreeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.localPort();
}

quint16 FreeTcpPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
