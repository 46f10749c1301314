/*
 * Checks that SettingsCommands turns one TSettings into four KEY=value commands, always in the
 * order VOL, STIRMAX, STIRMIN, STIRINC.
 */
#include "core/SettingsCommands.h"

#include <gtest/gtest.h>

namespace {

TEST(SettingsCommands, FourCommandsInSendingOrder) {
    EXPECT_EQ(SettingsCommands(TSettings{QStringLiteral("R"), 60, 6000, 300, 5}),
              QStringList({QStringLiteral("VOL=60"), QStringLiteral("STIRMAX=6000"),
                           QStringLiteral("STIRMIN=300"), QStringLiteral("STIRINC=5")}));
    // Values pass unchecked: zero, a negative maximum and the largest int appear verbatim, and the
    // empty first field adds no command.
    EXPECT_EQ(SettingsCommands(TSettings{QString(), 0, -5, 7, 2147483647}),
              QStringList({QStringLiteral("VOL=0"), QStringLiteral("STIRMAX=-5"),
                           QStringLiteral("STIRMIN=7"), QStringLiteral("STIRINC=2147483647")}));
}

} // namespace
