#pragma once

#include <QtGlobal>

// One client's download over loopback TCP, read in 64 KiB pieces: the same lean reader for the
// firmware server and for the plain copy beside it, so the client costs both the same. Linux only.
struct LoopbackDownload {
    quint64 bytes = 0;       // body bytes; 0 when the answer was not a 200
    qint64 firstByteNs = -1; // from the connect call to the first byte received
    // A plain HTTP GET; the status line and headers are read and not counted.
    static LoopbackDownload HttpGet(quint16 port);
    // Connects and reads to the end: a sender that needs no request.
    static LoopbackDownload ReadToEnd(quint16 port);
};
