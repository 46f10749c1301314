/*
 * Tests FaultInjector, which decides for each outgoing message whether it is dropped, doubled or
 * mangled, and which also produces temperature noise, counts due flood messages and keeps a
 * silence deadline. Each test seeds its own injector, so the random choices repeat and the
 * long-run rates can be checked against fixed tolerances.
 */
#include "sim/FaultInjector.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using Malform = FaultInjector::Malform;

const QByteArray kStatus = "#R 1 025.3 062.5 08400 H1 0000";

TEST(FaultInjector, PassesMessagesUntouchedByDefault) {
    FaultInjector faults(1);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(faults.outgoing(kStatus), QList<QByteArray>{kStatus});
    EXPECT_DOUBLE_EQ(faults.temperatureNoise(), 0.0);
    EXPECT_EQ(faults.floodDue(1000), 0);
    EXPECT_FALSE(faults.silent(0));
}

TEST(FaultInjector, MalformsOnlyStatusMessages) {
    const struct {
        Malform kind;
        const char* expected;
    } cases[] = {
        {Malform::Short, "#R 1 025.3 062.5 08400 H1 "},
        {Malform::Phase, "#R X 025.3 062.5 08400 H1 0000"},
        {Malform::Hex, "#R 1 025.3 062.5 08400 H1 00GZ"},
        {Malform::None, "#R 1 025.3 062.5 08400 H1 0000"},
    };
    // Short drops the four alarm digits, Phase puts X in the phase column and Hex turns the last
    // two alarm digits into GZ; the phase parameter line passes through in every mode.
    for (const auto& c : cases) {
        EXPECT_EQ(FaultInjector::malformed(kStatus, c.kind), QByteArray(c.expected));
        FaultInjector faults(1);
        faults.setMalform(c.kind);
        EXPECT_EQ(faults.outgoing(kStatus), QList<QByteArray>{QByteArray(c.expected)});
        EXPECT_EQ(faults.outgoing("@00600 060.0 00600 080.0"),
                  QList<QByteArray>{"@00600 060.0 00600 080.0"});
    }
    EXPECT_EQ(FaultInjector::malformed("#R", Malform::Hex), QByteArray("#R"))
        << "too short to mangle";
}

TEST(FaultInjector, LossAndDuplicatesAtTheirExtremes) {
    FaultInjector faults(1);
    faults.setLossPercent(100);
    EXPECT_TRUE(faults.outgoing(kStatus).isEmpty());
    faults.setLossPercent(0);
    faults.setDuplicatePercent(100);
    EXPECT_EQ(faults.outgoing(kStatus), (QList<QByteArray>{kStatus, kStatus}));
}

TEST(FaultInjector, PercentagesShowInTheLongRun) {
    FaultInjector faults(42);
    faults.setLossPercent(30);
    faults.setDuplicatePercent(20);
    // The second argument is the share of status messages to mangle, here half.
    faults.setMalform(Malform::Phase, 50);
    int sent = 0;
    int mangled = 0;
    constexpr int kMessages = 10000;
    for (int i = 0; i < kMessages; ++i) {
        const QList<QByteArray> out = faults.outgoing(kStatus);
        sent += static_cast<int>(out.size());
        for (const QByteArray& datagram : out)
            mangled += datagram != kStatus;
    }
    // Expected: 70 % kept, a fifth of those doubled: 0.7 * 1.2 = 0.84 per message.
    EXPECT_NEAR(sent / double(kMessages), 0.84, 0.03);
    // The mangled share is taken over the datagrams actually sent, not over the 10000 calls.
    EXPECT_NEAR(mangled / double(sent), 0.5, 0.03);
}

TEST(FaultInjector, TheSameSeedGivesTheSameChoices) {
    const auto run = [](quint32 seed) {
        FaultInjector faults(seed);
        faults.setLossPercent(40);
        faults.setDuplicatePercent(40);
        faults.setMalform(Malform::Hex, 40);
        faults.setNoise(0.5);
        QList<QByteArray> all;
        for (int i = 0; i < 200; ++i) {
            all += faults.outgoing(kStatus);
            // Noise readings are appended as text, so a seed must repeat both the message choices
            // and the noise, and the next seed must change them.
            all += QByteArray::number(faults.temperatureNoise(), 'f', 6);
        }
        return all;
    };
    EXPECT_EQ(run(1234), run(1234));
    EXPECT_NE(run(1234), run(1235));
}

TEST(FaultInjector, NoiseStaysWithinItsBound) {
    FaultInjector faults(9);
    faults.setNoise(0.3);
    for (int i = 0; i < 1000; ++i) {
        const double noise = faults.temperatureNoise();
        EXPECT_GE(noise, -0.3);
        EXPECT_LE(noise, 0.3);
    }
}

TEST(FaultInjector, FloodKeepsItsRateAcrossUnevenSteps) {
    FaultInjector faults(1);
    faults.setFloodPerSecond(250);
    int total = 0;
    // The steps add up to 1000 ms, so 250 per second must give exactly 250 in total even though a
    // 3 ms step is owed less than one message; the remainder has to carry over to later calls.
    for (const qint64 step : {3, 17, 20, 20, 40, 900})
        total += faults.floodDue(step);
    EXPECT_EQ(total, 250);
    // Without the cap, an hour-long step would owe 900000 messages in one call.
    EXPECT_EQ(faults.floodDue(3600 * 1000), FaultInjector::kMaxFloodBurst) << "a stall does not "
                                                                              "burst without limit";
    faults.setFloodPerSecond(0);
    EXPECT_EQ(faults.floodDue(1000), 0);
}

TEST(FaultInjector, SilenceEndsAtItsDeadline) {
    FaultInjector faults(1);
    // silent holds for every time before the deadline and ends exactly at it.
    faults.silenceUntil(5000);
    EXPECT_TRUE(faults.silent(0));
    EXPECT_TRUE(faults.silent(4999));
    EXPECT_FALSE(faults.silent(5000));
}

TEST(FaultInjector, MalformNamesRoundTrip) {
    // malformName and parseMalform must invert each other; parsing ignores case and gives an empty
    // optional for an unknown word.
    for (const Malform kind : {Malform::None, Malform::Short, Malform::Phase, Malform::Hex})
        EXPECT_EQ(FaultInjector::parseMalform(FaultInjector::malformName(kind)), kind);
    EXPECT_EQ(FaultInjector::parseMalform(QStringLiteral("HEX")), Malform::Hex);
    EXPECT_FALSE(FaultInjector::parseMalform(QStringLiteral("sometimes")).has_value());
}

} // namespace
