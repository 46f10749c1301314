/*
 * Drives ReactorSimulator through SimHarness, whose clock moves only when a test calls advance and
 * whose datagrams collect in a list, and checks the bytes sent to each port. The tests cover boot
 * and the status rate, learning the console address, the reply to each console command, a timed
 * procedure and its phase changes, and faults injected typed or at start. They also cover seeded
 * repeatability, random garbage, reboot and the typed operator commands. Several tests call take()
 * before the step under test so that earlier output stays out of the comparison.
 */
#include "QtPrinters.h"
#include "SimHarness.h"
#include "tests/support/CaseNames.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace {

// The status of a device at rest, 30 characters read by position: the phase digit at 3 and fields
// at 5–9, 11–15, 17–21, 23–24 and 26–29. This is why the short-malform case expects 26 characters,
// the line without its last field.
const QByteArray kIdle = "#S 0 020.0 000.0 00000 -0 0000";
// Parameter line sent at boot and on P?. SPT and D commands rewrite one of its four fields; for
// example, SPT2=110.3 changes only the last field to 110.3.
const QByteArray kParameters = "@00600 060.0 00600 080.0";

TEST(ReactorSimulator, BootAnnouncesItselfThenReportsAtItsRate) {
    SimHarness sim;
    sim.simulator.boot();
    // The boot lines go out before any tick, and both reach the console port.
    EXPECT_EQ(sim.protocol(), (QList<QByteArray>{".9.9", kParameters}));
    EXPECT_EQ(sim.debug(), QList<QByteArray>{"BOOT Reattore-Sim 9.9"});
    for (const SimHarness::Sent& s : sim.sent)
        EXPECT_EQ(s.address, SimHarness::console());

    // Drops the boot output so that only the statuses of the following second are counted.
    sim.take();
    sim.advance(1000); // four per second: at 20, 250, 500, 750 and 1000 ms
    EXPECT_EQ(sim.statuses(), QList<QByteArray>(5, kIdle));
}

// One tick that jumps an hour gives a single status, not one for every missed quarter second. The
// next second adds the usual four, five in all.
TEST(ReactorSimulator, AStalledClockResumesWithoutABurst) {
    SimHarness sim;
    sim.advance(3600 * 1000, 3600 * 1000);
    EXPECT_EQ(sim.statuses().size(), 1);
    sim.advance(1000);
    EXPECT_EQ(sim.statuses().size(), 5);
}

TEST(ReactorSimulator, SendsNothingUntilItKnowsTheConsole) {
    SimOptions options = SimHarness::knownConsole();
    // With no address given, the device must learn its console from incoming datagrams.
    options.consoleAddress = QHostAddress();
    SimHarness sim(options);
    sim.simulator.boot();
    sim.advance(2000);
    // An unparseable datagram from an unknown sender neither teaches an address nor draws a reply.
    sim.command("garbage", QHostAddress(QStringLiteral("192.0.2.99")));
    EXPECT_TRUE(sim.sent.isEmpty());
    EXPECT_TRUE(sim.simulator.consoleAddress().isNull()) << "garbage teaches nothing";

    sim.command("WHO", QHostAddress(QStringLiteral("192.0.2.7")));
    EXPECT_EQ(sim.simulator.consoleAddress(), QHostAddress(QStringLiteral("192.0.2.7")));
    // The boot lines that could not be sent earlier go out once the console is known, ahead of the
    // WHO reply. The debug port gets only the received command, not the earlier BOOT line.
    EXPECT_EQ(sim.protocol(), (QList<QByteArray>{".9.9", kParameters, "$Reattore-Sim"}));
    EXPECT_EQ(sim.debug(), QList<QByteArray>{"RX WHO"});

    // A later sender does not take the device away; only STAIP moves it.
    sim.command("P?", QHostAddress(QStringLiteral("192.0.2.8")));
    EXPECT_EQ(sim.simulator.consoleAddress(), QHostAddress(QStringLiteral("192.0.2.7")));
}

// STAIP=* and DBGIP=* take the sender's address; OTA takes the address it is given.
TEST(ReactorSimulator, DiscoveryCommandsAimTheStreams) {
    SimOptions options = SimHarness::knownConsole();
    options.consoleAddress = QHostAddress();
    SimHarness sim(options);
    const QHostAddress console(QStringLiteral("192.0.2.20"));
    const QHostAddress other(QStringLiteral("192.0.2.30"));

    sim.command("STAIP=*", console);
    sim.command("DBGIP=*", other);
    sim.command("OTA=192.0.2.40", console);
    EXPECT_EQ(sim.simulator.consoleAddress(), console);
    EXPECT_EQ(sim.simulator.debugAddress(), other);
    EXPECT_EQ(sim.simulator.otaAddress(), QHostAddress(QStringLiteral("192.0.2.40")));

    sim.take();
    // WHO arrives from the debug address, yet only debug-port traffic goes there; every other
    // datagram goes to the console. Replies follow the learned addresses, not the sender.
    sim.command("WHO", other);
    for (const SimHarness::Sent& s : sim.sent)
        EXPECT_EQ(s.address, s.port == SimHarness::kDebugPort ? other : console) << s.data.data();

    // An explicit STAIP address moves the console whoever sends it.
    sim.command("STAIP=192.0.2.21", other);
    EXPECT_EQ(sim.simulator.consoleAddress(), QHostAddress(QStringLiteral("192.0.2.21")));

    SimHarness fixed; // a console given at start stays
    fixed.command("STAIP=*", other);
    EXPECT_EQ(fixed.simulator.consoleAddress(), SimHarness::console());
}

// One console command and the exact list it must produce on the console port; an empty list means
// no reply at all.
struct Reply {
    const char* command;
    QList<QByteArray> protocol;
};

// Readable in a failure.
void PrintTo(const Reply& c, std::ostream* out) {
    *out << c.command;
}

class Replies : public ::testing::TestWithParam<Reply> {};

TEST_P(Replies, AnswerOnTheProtocolPort) {
    SimHarness sim;
    sim.command(GetParam().command);
    EXPECT_EQ(sim.protocol(), GetParam().protocol);
    // The received command is logged as "RX " plus its text, and is always the first debug line.
    EXPECT_EQ(sim.debug().value(0), "RX " + QByteArray(GetParam().command));
}

// NumberedBy puts the position first, since Identifier drops punctuation: "OTA=*" is named 17_OTA
// and "PREP=" 4_PREP. SPT1=62,5 shows a comma read as the decimal point, giving 062.5. RUN enters
// phase 1 showing SPT1 060.0 and D1 00600 from the parameter line. FASE=2 shows the second pair,
// 080.0 and 00600.
INSTANTIATE_TEST_SUITE_P(
    Commands, Replies,
    ::testing::Values(Reply{"WHO", {"$Reattore-Sim"}}, Reply{"P?", {".9.9", kParameters, kIdle}},
                      Reply{"JSON",
                            {R"({"SoundVolume":50,"StirInc":5,"StirMax":6000,"StirMin":300})"}},
                      Reply{"PREP=Lotto7", {"PREP=Lotto7"}}, Reply{"PREP=", {"PREP="}},
                      Reply{"SPT1=62,5", {"@00600 062.5 00600 080.0"}},
                      Reply{"SPT2=110.3", {"@00600 060.0 00600 110.3"}},
                      Reply{"SPT1=60", {}}, // unchanged: nothing to report
                      Reply{"D1=08400", {"@08400 060.0 00600 080.0"}},
                      Reply{"D2=00030", {"@00600 060.0 00030 080.0"}},
                      Reply{"RUN", {"#R 1 020.0 060.0 00600 H1 0000"}},
                      Reply{"FASE=2", {"#S 2 020.0 080.0 00600 -0 0000"}}, Reply{"PAUSE", {}},
                      Reply{"STOP", {}}, Reply{"CLEARERROR", {kIdle}}, Reply{"FAN=1000", {}},
                      Reply{"VOL=60", {}}, Reply{"OTA=*", {}}, Reply{"DBGIP=*", {}}),
    TestSupport::NumberedBy<&Reply::command>());

// Settings commands draw no reply (VOL=60 has none in Replies); they show only in the next JSON
// reply.
TEST(ReactorSimulator, SettingsCommandsChangeTheJsonReply) {
    SimHarness sim;
    for (const char* command : {"VOL=60", "STIRMAX=7000", "STIRMIN=200", "STIRINC=3"})
        sim.command(command);
    sim.take();
    sim.command("JSON");
    EXPECT_EQ(sim.protocol(),
              QList<QByteArray>{R"({"SoundVolume":60,"StirInc":3,"StirMax":7000,"StirMin":200})"});
}

TEST(ReactorSimulator, RunsAWholeProcedureOnTheInjectedClock) {
    SimOptions options = SimHarness::knownConsole();
    options.timeScale = 60.0; // 600 device seconds per phase: ten real seconds each
    SimHarness sim(options);
    sim.simulator.boot();
    sim.command("RUN");
    sim.advance(5000);
    // With timeScale 60, 5000 ms is 300 device seconds, so the field at 17 has counted from 00600
    // down to 00300. The field at 11 holds SPT1.
    const QByteArray midPhase1 = sim.statuses().constLast();
    EXPECT_EQ(midPhase1.left(5), "#R 1 ");
    EXPECT_EQ(midPhase1.mid(17, 5), "00300");
    EXPECT_GT(midPhase1.mid(5, 5).toDouble(), 50.0) << "five time constants in: nearly there";
    EXPECT_EQ(midPhase1.mid(11, 5), "060.0");

    // At 21000 ms in all, phase 1 ended at 10000 and phase 2 at 20000, so the device rests in
    // phase 3. Only characters 5–10 are copied from the status itself, because that reading keeps
    // moving.
    sim.advance(16000);
    EXPECT_EQ(sim.statuses().constLast(),
              "#S 3 " + sim.statuses().constLast().mid(5, 6) + "000.0 00000 -0 0000");
    const QList<QByteArray> debug = sim.debug();
    EXPECT_TRUE(debug.contains("PHASE 0 -> 1"));
    EXPECT_TRUE(debug.contains("PHASE 1 -> 2"));
    EXPECT_TRUE(debug.contains("PHASE 2 -> 3"));

    // STOP from phase 3 sends a status at once, as no tick follows. From rest, as in the STOP case
    // of Replies, nothing is sent.
    sim.command("STOP");
    EXPECT_EQ(sim.statuses().constLast().left(5), "#S 0 ");
    EXPECT_TRUE(sim.debug().contains("PHASE 3 -> 0"));
}

TEST(ReactorSimulator, PhaseOneBOverwritesTheRunningPhase) {
    // The console answers the passage to phase 2 with SPT1, FASE=1 and, a little later, D1.
    SimOptions options = SimHarness::knownConsole();
    options.timeScale = 60.0;
    SimHarness sim(options);
    sim.command("RUN");
    // 10500 ms at scale 60 is 630 device seconds, 30 into phase 2; the ASSERT ends the test if
    // that arithmetic changes.
    sim.advance(10500);
    ASSERT_EQ(sim.simulator.model().phase(), 2);
    sim.command("SPT1=90");
    sim.command("FASE=1");
    sim.advance(1200);
    sim.command("D1=03600");
    sim.advance(250);
    sim.take();
    sim.command("P?");
    const QByteArray status = sim.statuses().constLast();
    EXPECT_EQ(status.left(5), "#R 1 ");
    EXPECT_EQ(status.mid(11, 5), "090.0");
    // The 1200 and 250 ms after FASE=1 make 1450 ms, which is 87 device seconds counted against
    // the new D1.
    EXPECT_EQ(status.mid(17, 5), "03513") << "3600 less the 87 device seconds already run";
}

// A fault given either way, with the check that both ways must pass.
struct Fault {
    const char* name;
    const char* typed;                                   // on standard input
    std::function<void(SimOptions&)> option;             // or at start
    std::function<void(const QList<QByteArray>&)> check; // the statuses of the next second
};

// Readable in a failure.
void PrintTo(const Fault& c, std::ostream* out) {
    *out << c.name;
}

class Faults : public ::testing::TestWithParam<Fault> {};

// Judges only the second after the fault; earlier output, RUN's reply included, is discarded.
void checkFault(SimHarness& sim, const Fault& fault) {
    sim.take();
    sim.advance(1000);
    fault.check(sim.statuses());
}

// The typed form hits a device already running. The option form starts a fresh device that then
// gets RUN. Each check must hold in both.
TEST_P(Faults, ChangeTheOutputTypedOrAtStart) {
    const Fault& fault = GetParam();
    {
        SimHarness sim;
        sim.command("RUN");
        sim.simulator.handleOperatorLine(QString::fromLatin1(fault.typed));
        checkFault(sim, fault);
    }
    {
        SimOptions options = SimHarness::knownConsole();
        fault.option(options);
        SimHarness sim(options);
        sim.command("RUN");
        checkFault(sim, fault);
    }
}

// Cases are named by their name field. Loss 100 and silence 5 must give no status in the checked
// second, and flood 500 must add 500 to the usual five.
INSTANTIATE_TEST_SUITE_P(
    Table, Faults,
    ::testing::Values(Fault{"nan", "nan on", [](SimOptions& o) { o.nan = true; },
                            [](const QList<QByteArray>& s) {
                                ASSERT_FALSE(s.isEmpty());
                                // A NaN reading shows as "  nan" in characters 5–9 with alarm
                                // field 8000.
                                EXPECT_EQ(s.constLast().mid(5, 5), "  nan");
                                EXPECT_EQ(s.constLast().mid(26, 4), "8000");
                                // Character 23 stays '-' where a running device otherwise shows H.
                                EXPECT_EQ(s.constLast().at(23), '-')
                                    << "no heating without a reading";
                            }},
                      Fault{"heater", "alarm set heater",
                            [](SimOptions& o) { o.alarmBits = 0x0040; },
                            [](const QList<QByteArray>& s) {
                                ASSERT_FALSE(s.isEmpty());
                                // The alarm bit is reported but the device keeps running, 'R' at
                                // 1.
                                EXPECT_EQ(s.constLast().mid(26, 4), "0040");
                                EXPECT_EQ(s.constLast().at(1), 'R');
                            }},
                      Fault{"estop", "estop", [](SimOptions& o) { o.alarmBits = 0x4000; },
                            [](const QList<QByteArray>& s) {
                                ASSERT_FALSE(s.isEmpty());
                                // With this alarm the device is at phase 0 whether it came before
                                // RUN or during it.
                                EXPECT_EQ(s.constLast().left(5), "#S 0 ") << "refused or ended";
                                EXPECT_EQ(s.constLast().mid(26, 4), "4000");
                            }},
                      Fault{"short", "malformed short",
                            [](SimOptions& o) { o.malform = FaultInjector::Malform::Short; },
                            [](const QList<QByteArray>& s) {
                                ASSERT_FALSE(s.isEmpty());
                                // Every status is cut to 26 of its 30 characters, losing the last
                                // field.
                                for (const QByteArray& status : s)
                                    EXPECT_EQ(status.size(), 26);
                            }},
                      Fault{"phase", "malformed phase",
                            [](SimOptions& o) { o.malform = FaultInjector::Malform::Phase; },
                            [](const QList<QByteArray>& s) {
                                ASSERT_FALSE(s.isEmpty());
                                // Character 3, the phase digit, is replaced in every status.
                                for (const QByteArray& status : s)
                                    EXPECT_EQ(status.at(3), 'X');
                            }},
                      Fault{"hex", "malformed hex",
                            [](SimOptions& o) { o.malform = FaultInjector::Malform::Hex; },
                            [](const QList<QByteArray>& s) {
                                ASSERT_FALSE(s.isEmpty());
                                for (const QByteArray& status : s)
                                    EXPECT_EQ(status.mid(26, 4), "00GZ");
                            }},
                      Fault{"loss", "loss 100", [](SimOptions& o) { o.lossPercent = 100; },
                            [](const QList<QByteArray>& s) { EXPECT_TRUE(s.isEmpty()); }},
                      Fault{"duplicate", "dup 100", [](SimOptions& o) { o.duplicatePercent = 100; },
                            [](const QList<QByteArray>& s) {
                                // With 100 percent duplication each status is sent twice in a row,
                                // so the list pairs up.
                                ASSERT_EQ(s.size() % 2, 0);
                                ASSERT_FALSE(s.isEmpty());
                                for (qsizetype i = 0; i < s.size(); i += 2)
                                    EXPECT_EQ(s.at(i), s.at(i + 1));
                            }},
                      Fault{"silence", "silence 5", [](SimOptions& o) { o.silenceSeconds = 5; },
                            [](const QList<QByteArray>& s) { EXPECT_TRUE(s.isEmpty()); }},
                      Fault{"flood", "flood 500", [](SimOptions& o) { o.floodPerSecond = 500; },
                            [](const QList<QByteArray>& s) { EXPECT_EQ(s.size(), 5 + 500); }}),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

// After silence 2, nothing is sent at 1900 ms, and by 2100 ms statuses resume carrying the alarm
// set while silent. CLEARERROR then sends a status at once with the field cleared.
TEST(ReactorSimulator, SilenceEndsAndClearErrorClears) {
    SimHarness sim;
    sim.simulator.handleOperatorLine(QStringLiteral("silence 2"));
    sim.simulator.handleOperatorLine(QStringLiteral("alarm set 0x0004"));
    sim.advance(1900);
    EXPECT_TRUE(sim.sent.isEmpty());
    sim.advance(200);
    ASSERT_FALSE(sim.statuses().isEmpty());
    EXPECT_EQ(sim.statuses().constLast().mid(26, 4), "0004");
    sim.command("CLEARERROR");
    EXPECT_EQ(sim.statuses().constLast().mid(26, 4), "0000");
}

// Every random choice comes from the seed: two runs with seed 2024 send identical datagrams, and
// seed 2025 differs. Requiring more than 20 keeps the comparison from passing on a near-empty run.
TEST(ReactorSimulator, TheSameSeedRepeatsTheRun) {
    const auto run = [](quint32 seed) {
        SimOptions options = SimHarness::knownConsole();
        options.seed = seed;
        options.lossPercent = 30;
        options.duplicatePercent = 30;
        options.malform = FaultInjector::Malform::Hex;
        options.malformPercent = 30;
        options.noise = 0.5;
        options.timeScale = 30.0;
        SimHarness sim(options);
        sim.simulator.boot();
        sim.command("RUN");
        sim.advance(3000);
        sim.command("PAUSE");
        sim.advance(1000);
        sim.command("RUN");
        sim.advance(3000);
        QList<QByteArray> all;
        for (const SimHarness::Sent& s : sim.sent)
            all.append(QByteArray::number(s.port) + ' ' + s.data);
        return all;
    };
    const QList<QByteArray> first = run(2024);
    EXPECT_GT(first.size(), 20);
    EXPECT_EQ(run(2024), first);
    EXPECT_NE(run(2025), first);
}

// 5000 datagrams of 0 to 699 random bytes from a fixed mt19937 seed, all sent while the clock
// stays at 0.
TEST(ReactorSimulator, GarbageNeverStopsItAndTheLogStaysBounded) {
    SimHarness sim;
    std::mt19937 random(3);
    for (int i = 0; i < 5000; ++i) {
        QByteArray bytes(static_cast<int>(random() % 700), '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(random());
        sim.command(bytes);
    }
    // Logging of received datagrams is capped per second, so before any time passes the log holds
    // no more than the cap.
    EXPECT_LE(sim.logs.size(), ReactorSimulator::kMaxReceivedLogsPerSecond);
    sim.advance(1000);
    // Once the second is over, the last log line reports what was not logged.
    EXPECT_TRUE(sim.logs.constLast().contains(QStringLiteral("not logged")));
    for (const QString& line : std::as_const(sim.logs))
        EXPECT_LE(line.size(), 300);

    sim.take();
    // The garbage leaves the device still answering normally.
    sim.command("WHO");
    EXPECT_EQ(sim.protocol(), QList<QByteArray>{"$Reattore-Sim"});
}

TEST(ReactorSimulator, RebootGoesSilentIgnoresCommandsAndComesBackIdle) {
    SimOptions options = SimHarness::knownConsole();
    options.rebootSeconds = 3;
    SimHarness sim(options);
    sim.command("RUN");
    sim.take();
    sim.command("REBOOT");
    // REBOOT is logged as received, then as the reboot itself, and draws no console reply.
    EXPECT_EQ(sim.debug(), (QList<QByteArray>{"RX REBOOT", "REBOOT"}));
    sim.take();

    // At 2900 of 3000 ms the device ignores WHO and RUN without answering. By 3100 ms it announces
    // itself as at boot and reports phase 0, although RUN came before REBOOT.
    sim.advance(2900);
    sim.command("WHO");
    sim.command("RUN");
    EXPECT_TRUE(sim.sent.isEmpty());
    EXPECT_TRUE(sim.simulator.rebooting());

    sim.advance(200);
    EXPECT_FALSE(sim.simulator.rebooting());
    EXPECT_EQ(sim.protocol().mid(0, 2), (QList<QByteArray>{".9.9", kParameters}));
    EXPECT_EQ(sim.debug().value(0), "BOOT Reattore-Sim 9.9");
    EXPECT_EQ(sim.statuses().constLast().left(5), "#S 0 ");
}

TEST(ReactorSimulator, TypedCommandsAnswerOnTheLog) {
    SimHarness sim;
    bool quit = false;
    QObject::connect(&sim.simulator, &ReactorSimulator::quitRequested, &sim.simulator,
                     [&quit] { quit = true; });

    // Operator lines: send puts its text on the console port unchanged, status logs the current
    // status, unknown words log "not understood", help mentions malformed, and quit emits
    // quitRequested.
    sim.simulator.handleOperatorLine(QStringLiteral("send #hello"));
    EXPECT_EQ(sim.protocol(), QList<QByteArray>{"#hello"});

    sim.simulator.handleOperatorLine(QStringLiteral("status"));
    EXPECT_TRUE(sim.logs.constLast().startsWith(QString::fromLatin1(kIdle)));
    sim.simulator.handleOperatorLine(QStringLiteral("bogus"));
    EXPECT_TRUE(sim.logs.constLast().contains(QStringLiteral("not understood")));
    sim.simulator.handleOperatorLine(QStringLiteral("help"));
    EXPECT_TRUE(sim.logs.constLast().contains(QStringLiteral("malformed")));
    EXPECT_FALSE(quit);
    sim.simulator.handleOperatorLine(QStringLiteral("quit"));
    EXPECT_TRUE(quit);
}

} // namespace
