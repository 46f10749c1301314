#include "style/DarkStyle.h"
#include "tests/support/OwnUserFolders.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const OwnUserFolders userFolders; // before anything reads HOME
    QApplication app(argc, argv);
    // The dialogs are tested under the console's own dark style, as the operator sees them.
    ApplyDarkStyle(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
