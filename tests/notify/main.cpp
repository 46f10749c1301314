#include "tests/support/OwnUserFolders.h"

#include <QCoreApplication>
#include <QNetworkProxyFactory>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const OwnUserFolders userFolders; // before anything reads HOME
    QCoreApplication app(argc, argv);
    // Loopback only: no system proxy is looked up (Qt would ask libproxy on a thread of its own).
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
