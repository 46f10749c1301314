#include "console/CalidraApplication.h"
#include "tests/console/LabScreens.h"
#include "tests/support/OwnUserFolders.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const OwnUserFolders userFolders; // before anything reads HOME
    // On the offscreen platform (as CTest runs the tests) the window's tests also find screens of
    // the sizes lab computers have.
    QTemporaryDir screens;
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen") &&
        screens.isValid()) {
        QFile config(screens.filePath(QStringLiteral("screens.json")));
        if (config.open(QIODevice::WriteOnly) && config.write(LabScreensConfig()) > 0) {
            config.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
        }
    }
    CalidraApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
