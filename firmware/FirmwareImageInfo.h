#pragma once

#include <QByteArray>
#include <QString>

// The firmware image as the operator log records it when the update is commanded.
struct FirmwareImageInfo {
    bool exists = false;
    qint64 size = 0;
    QByteArray sha256Hex; // lower-case hexadecimal

    // Reads the file in chunks, never whole. Any thread.
    static FirmwareImageInfo Read(const QString& path);
};
