#pragma once

// Screens of the sizes lab computers have. The console's test program adds them to the offscreen
// platform beside its usual 800 x 800 screen, which stays the first one, and far to its right, so
// no other test's window lands on them.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLatin1String>
#include <QString>

struct LabScreen {
    const char* name;
    int width, height; // in the screen's own pixels
    int scale;         // 2: shown at twice the size, as QT_SCALE_FACTOR=2 does
};

inline constexpr LabScreen kLabScreens[] = {
    {"lab-1280x800", 1280, 800, 1},      {"lab-1366x768", 1366, 768, 1},
    {"lab-1280x1024", 1280, 1024, 1},    {"lab-1920x1080", 1920, 1080, 1},
    {"lab-3840x2160-2x", 3840, 2160, 2},
};

// The offscreen platform's configuration (its "configfile"): its usual screen, then the lab ones.
inline QByteArray LabScreensConfig() {
    QJsonArray screens{QJsonObject{{QStringLiteral("name"), QString()},
                                   {QStringLiteral("x"), 0},
                                   {QStringLiteral("y"), 0},
                                   {QStringLiteral("width"), 800},
                                   {QStringLiteral("height"), 800}}};
    int x = 10000;
    for (const LabScreen& screen : kLabScreens) {
        // A screen of twice the usual dots per inch is scaled 2x by Qt itself.
        screens.append(QJsonObject{{QStringLiteral("name"), QLatin1String(screen.name)},
                                   {QStringLiteral("x"), x},
                                   {QStringLiteral("y"), 0},
                                   {QStringLiteral("width"), screen.width},
                                   {QStringLiteral("height"), screen.height},
                                   {QStringLiteral("logicalDpi"), 96 * screen.scale},
                                   {QStringLiteral("logicalBaseDpi"), 96}});
        x += 10000;
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("screens"), screens}})
        .toJson(QJsonDocument::Compact);
}
