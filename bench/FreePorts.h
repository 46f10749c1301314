#pragma once

#include <QtGlobal>

// Loopback ports nobody uses at the moment of asking, for the programs a benchmark starts.
quint16 FreeUdpPort();
quint16 FreeTcpPort();
