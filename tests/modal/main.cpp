#include "console/CalidraApplication.h"
#include "tests/support/OwnUserFolders.h"
#include "tests/support/XvfbServer.h"

#include <cstdio>
#include <gtest/gtest.h>

// The window's dialogs as they really are: modal, with an event loop of their own. They are not
// shown on the offscreen platform, so these tests bring their own X server.
int main(int argc, char** argv) {
    const OwnUserFolders userFolders; // before anything reads HOME
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS(); // listing needs no screen
    XvfbServer xvfb;
    if (!xvfb.start(1920, 1080)) {
        std::fprintf(stderr, "Xvfb did not start (scripts/setup installs xvfb): %s\n",
                     qPrintable(xvfb.errorText()));
        return 1;
    }
    qputenv("DISPLAY", xvfb.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    CalidraApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
