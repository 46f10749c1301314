#pragma once

#include <QString>

// The device's adjustable settings, as the settings editor fills and edits them.
struct TSettings {
    QString DeviceName;
    qint32 SoundVolume = 0;
    qint32 StirMax = 0;
    qint32 StirMin = 0;
    qint32 StirInc = 0;
};
