#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// What the console tells the operator about the image it is about to offer the device.
struct FirmwareImageInfo {
    bool exists = false;  // a plain file is there
    qint64 size = 0;      // bytes, 0 when missing
    QByteArray sha256Hex; // lower-case hex digest, empty when missing or unreadable

    // Reads the file in a stream, never whole. Any thread.
    static FirmwareImageInfo Read(const QString& path);
};
