#include "console/CalidraApplication.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    CalidraApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
