// The connection tile's tooltip: when the device was last heard and how often it speaks.
#include "core/LinkHealth.h"

#include <gtest/gtest.h>

namespace {

TEST(LinkHealth, LastMessageAndRateOverTenSeconds) {
    LinkHealth health;
    EXPECT_EQ(health.describeAt(0), QStringLiteral("Nessun messaggio ricevuto"));
    for (qint64 ms = 0; ms < 10000; ms += 250) // four a second for ten seconds
        health.noteDatagramAt(ms);
    EXPECT_EQ(health.describeAt(9990),
              QStringLiteral("Ultimo messaggio 0,2 s fa · 4,0 messaggi/s"));
    // Silence: the old seconds leave the window one by one.
    EXPECT_EQ(health.describeAt(15050),
              QStringLiteral("Ultimo messaggio 5,3 s fa · 1,6 messaggi/s"));
    EXPECT_EQ(health.describeAt(30050),
              QStringLiteral("Ultimo messaggio 20,3 s fa · 0,0 messaggi/s"));
}

} // namespace
