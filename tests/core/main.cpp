/*
 * Runs every core test under a QCoreApplication, creating OwnUserFolders before the Qt application
 * object.
 */
#include "tests/support/OwnUserFolders.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const OwnUserFolders userFolders; // before anything reads HOME
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
