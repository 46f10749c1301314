/*
 * A missing or non-file path leaves the defaults. A file that cannot be opened keeps exists and
 * size but gets an empty digest, which is otherwise hashed from the stream.
 */
#include "firmware/FirmwareImageInfo.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

FirmwareImageInfo FirmwareImageInfo::Read(const QString& path) {
    FirmwareImageInfo info;
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile())
        return info;
    info.exists = true;
    info.size = file.size();
    QFile image(path);
    if (!image.open(QIODevice::ReadOnly))
        return info;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (hash.addData(&image))
        info.sha256Hex = hash.result().toHex();
    return info;
}
