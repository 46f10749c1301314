// The real console against the real simulator over loopback UDP.
#include "LiveConsole.h"

#include <QDate>
#include <QDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class ConsoleAgainstSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        live.start();
        // Discovery reaches the simulator, which names itself: the registry records it.
        ASSERT_TRUE(LiveConsole::waitUntil([&] {
            return live.readFile(live.devicesFile()) ==
                   QStringLiteral(R"({"Reattore-Sim":"127.0.0.1"})");
        })) << qPrintable(live.readFile(live.devicesFile()));
    }

    int count(const QString& file, const QString& line) const {
        return int(live.readFile(file).split(QStringLiteral("\r\n")).count(line));
    }

    LiveConsole live;
};

// Logout, `systemctl stop`, `kill` and Ctrl+C end the console by the road of closing its window:
// exit status 0, the traffic log complete up to the end.
class TerminationSignal : public ConsoleAgainstSimulator,
                          public ::testing::WithParamInterface<int> {};

TEST_P(TerminationSignal, EndsTheConsoleLikeClosingItsWindow) {
    live.companionSend("MARK-BEFORE-SIGNAL");
    ASSERT_TRUE(LiveConsole::waitUntil([&] {
        return live.readFile(live.fallbackLog())
            .contains(QStringLiteral("Sent=MARK-BEFORE-SIGNAL"));
    }));
    EXPECT_EQ(live.signalConsole(GetParam(), std::chrono::seconds(5)), 0);
    EXPECT_FALSE(live.consoleRunning());
    EXPECT_TRUE(live.readFile(live.fallbackLog()).endsWith(QStringLiteral("\r\n")));
}

INSTANTIATE_TEST_SUITE_P(ConsoleAgainstSimulator, TerminationSignal,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP), [](const auto& info) {
                             return std::string(info.param == SIGTERM  ? "Term"
                                                : info.param == SIGINT ? "Int"
                                                                       : "Hup");
                         });

TEST_F(ConsoleAgainstSimulator, FindsTheDeviceAndRecordsItsTraffic) {
    // One "WHO" after the first datagram; status messages and the device's debug stream arrive.
    EXPECT_TRUE(LiveConsole::waitUntil([&] {
        return count(live.fallbackLog(), QStringLiteral("Sent=WHO")) == 1 &&
               live.readFile(live.fallbackLog()).contains(QStringLiteral("Rcvd=#"));
    })) << qPrintable(live.readFile(live.fallbackLog()));
    EXPECT_TRUE(live.readFile(live.fallbackLog()).startsWith(QStringLiteral("Sent=P?\r\n")));
    EXPECT_TRUE(LiveConsole::waitUntil([&] {
        return live.readFile(QDir(live.workDir()).filePath(QStringLiteral("calidra.txt")))
            .contains(QStringLiteral(" RX "));
    }));
}

TEST_F(ConsoleAgainstSimulator, CompanionBothWaysAndPreparationFile) {
    // Every device message is copied to the companion program.
    EXPECT_TRUE(LiveConsole::waitUntil([&] {
        const QStringList seen = live.companionReceived();
        return std::any_of(seen.begin(), seen.end(),
                           [](const QString& s) { return s.startsWith(QLatin1Char('#')); });
    }));

    // The companion names a preparation; the device echoes it; traffic moves to its own file.
    live.companionSend("PREP=Prova e2e");
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QString file =
        QDir(live.documentsDir())
            .filePath(QStringLiteral("Calidra/Prova e2e/") + day + QStringLiteral(".log"));
    EXPECT_TRUE(LiveConsole::waitUntil([&] {
        return live.readFile(file).contains(QStringLiteral("\r\n#"));
    })) << qPrintable(file);
    EXPECT_TRUE(live.readFile(live.fallbackLog()).contains(QStringLiteral("Sent=PREP=Prova e2e")));
}

TEST_F(ConsoleAgainstSimulator, AsksWhoAgainAfterASilence) {
    ASSERT_TRUE(LiveConsole::waitUntil(
        [&] { return count(live.fallbackLog(), QStringLiteral("Sent=WHO")) == 1; }));
    live.simCommand(QStringLiteral("silence 2"));
    EXPECT_TRUE(LiveConsole::waitUntil([&] {
        return count(live.fallbackLog(), QStringLiteral("Sent=WHO")) == 2;
    })) << qPrintable(live.readFile(live.fallbackLog()).right(2000));
}

TEST_F(ConsoleAgainstSimulator, SurvivesMalformedAndFloodedInput) {
    live.simCommand(QStringLiteral("malformed phase 50"));
    live.simCommand(QStringLiteral("flood 400"));
    EXPECT_TRUE(LiveConsole::waitUntil([&] {
        return live.readFile(live.fallbackLog()).contains(QStringLiteral("Rcvd=#R X")) ||
               live.readFile(live.fallbackLog()).contains(QStringLiteral("Rcvd=#S X"));
    }));
    live.simCommand(QStringLiteral("flood 0"));
    live.simCommand(QStringLiteral("malformed off"));

    // Still alive and still passing commands on: the companion asks, the device answers.
    ASSERT_TRUE(live.consoleRunning());
    live.companionReceived();
    live.companionSend("WHO");
    EXPECT_TRUE(LiveConsole::waitUntil(
        [&] { return live.companionReceived().contains(QStringLiteral("$Reattore-Sim")); }));
    EXPECT_TRUE(live.consoleRunning());
}

} // namespace

namespace {

TEST_F(ConsoleAgainstSimulator, SecondConsoleRefusesToStart) {
    const auto [exitCode, errors] = live.runSecondConsole();
    EXPECT_NE(exitCode, 0);
    EXPECT_TRUE(errors.contains(QStringLiteral("Impossibile aprire la porta UDP")))
        << qPrintable(errors);
    EXPECT_TRUE(live.consoleRunning());
}

} // namespace

namespace {

// The phase reported by each status line of a traffic log.
QList<int> PhasesSeen(const QString& log) {
    QList<int> phases;
    for (const QString& line : log.split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QLatin1String("Rcvd=#")) && line.size() > 8) {
            const int phase = line.at(8).digitValue();
            if (phases.isEmpty() || phases.last() != phase)
                phases << phase;
        }
    }
    return phases;
}

TEST_F(ConsoleAgainstSimulator, DrivesAWholeProcedure) {
    // Short phases, then start: the device goes through phase 1 and 2 and finishes.
    live.companionSend("D1=00010");
    live.companionSend("D2=00010");
    live.companionSend("RUN");
    EXPECT_TRUE(LiveConsole::waitUntil([&] {
        const QList<int> phases = PhasesSeen(live.readFile(live.fallbackLog()));
        return phases.contains(1) && phases.contains(2) && phases.endsWith(3);
    })) << qPrintable(live.readFile(live.fallbackLog()).right(1500));
    const QList<int> phases = PhasesSeen(live.readFile(live.fallbackLog()));
    EXPECT_LT(phases.indexOf(1), phases.indexOf(2));
    EXPECT_TRUE(live.readFile(live.fallbackLog()).contains(QStringLiteral("Sent=RUN")));
}

} // namespace
