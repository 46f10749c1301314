// Which refusals reach the operator's log: one per address per window, with the count of those
// left out, and a table of addresses that stays bounded.
#include "core/RefusalLog.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const RefusalLog::Clock::time_point kStart{};

TEST(RefusalLogTest, OneReportPerAddressPerWindowWithTheCountLeftOut) {
    RefusalLog log(10s, 1024);
    const QString stranger = QStringLiteral("10.0.0.9");

    EXPECT_EQ(log.refuse(stranger, kStart), 0u);
    for (int i = 1; i <= 123; ++i)
        EXPECT_EQ(log.refuse(stranger, kStart + i * 50ms), std::nullopt) << i;
    // Another address has a window of its own.
    EXPECT_EQ(log.refuse(QStringLiteral("10.0.0.10"), kStart + 1s), 0u);

    EXPECT_EQ(log.refuse(stranger, kStart + 10s), 123u);
    EXPECT_EQ(log.refuse(stranger, kStart + 12s), std::nullopt);
    EXPECT_EQ(log.refuse(stranger, kStart + 20s), 1u);
    // A window that passed with nothing left out starts afresh.
    EXPECT_EQ(log.refuse(stranger, kStart + 45s), 0u);
}

TEST(RefusalLogTest, TheTableOfAddressesIsBounded) {
    constexpr std::size_t kMax = 16;
    RefusalLog log(10s, kMax);
    const auto address = [](int i) {
        return QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256);
    };

    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(log.refuse(address(i), kStart + i * 1ms), 0u);
        EXPECT_EQ(log.refuse(address(i), kStart + i * 1ms), std::nullopt);
        ASSERT_LE(log.size(), kMax);
    }
    // The address reported longest ago was forgotten: reported again at once, its count lost.
    EXPECT_EQ(log.refuse(address(0), kStart + 1s), 0u);
    // The latest ones are still remembered.
    EXPECT_EQ(log.refuse(address(999), kStart + 1s), std::nullopt);
}

TEST(RefusalLogTest, AddressesWithNothingLeftOutAreForgottenAfterTheirWindow) {
    RefusalLog log(1s, 1024);
    for (int i = 0; i < 100; ++i)
        log.refuse(QStringLiteral("10.0.0.%1").arg(i), kStart);
    EXPECT_EQ(log.size(), 100u);

    log.refuse(QStringLiteral("10.0.1.1"), kStart + 2s);

    EXPECT_EQ(log.size(), 1u);
}

} // namespace
