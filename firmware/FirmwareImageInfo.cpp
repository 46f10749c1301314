#include "firmware/FirmwareImageInfo.h"

#include <QCryptographicHash>
#include <QFile>

FirmwareImageInfo FirmwareImageInfo::Read(const QString& path) {
    FirmwareImageInfo info;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return info;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return info;
    info.exists = true;
    info.size = file.size();
    info.sha256Hex = hash.result().toHex();
    return info;
}
