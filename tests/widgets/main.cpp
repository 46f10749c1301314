/*
 * Runs all the widget tests under one QApplication, after setting up user folders of their own.
 */
#include "tests/support/OwnUserFolders.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const OwnUserFolders userFolders; // before anything reads HOME
    // The QApplication is built first so that it takes the Qt options out of argv before
    // InitGoogleTest parses what is left.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
