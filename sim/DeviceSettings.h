#pragma once

#include <QtGlobal>

// The adjustable settings the console reads with "JSON" and writes one by one.
struct DeviceSettings {
    qint32 soundVolume = 50;
    qint32 stirMax = 6000;
    qint32 stirMin = 300;
    qint32 stirInc = 5;

    friend bool operator==(const DeviceSettings&, const DeviceSettings&) = default;
};
