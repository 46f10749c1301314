/*
 * Checks that PreparationTracker turns a time-stamped stream of process events into one start and
 * one end per run, each end with the right outcome. The events are names, decoded status,
 * commands, link and console events. The Tracker harness feeds Steps, timed as offsets from kT0,
 * into handle() in order. It records every event the listener hears, including the inputs passed
 * through and the tracker's own start and end events, and numbers preparations 1, 2, … through its
 * id source. The table cases cover run outcomes and console restarts with an unfinished
 * preparation given to setUnfinished. They also cover a timer-driven end, bounded arithmetic on
 * damaged times, and the comparison of a name with the device's echo of it.
 */
#include "core/PreparationTracker.h"

#include <QTest>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr qint64 kT0 = 1'800'000'000'000; // some day in 2027, in ms
constexpr qint64 kMinute = 60'000;
// The tracker's window, 30 minutes. The restart cases place the first status either inside it or
// one millisecond past it.
constexpr qint64 kWindow = 30 * kMinute;

// The defaults are phase 1 and temperature 50. That 50 is the highest temperature expected at the
// end of the ordering test.
StatusSample Status(bool running, int phase = 1, float temperature = 50) {
    StatusSample s;
    s.running = running;
    s.phase = phase;
    s.temperature = temperature;
    return s;
}

// One step of a case: an event at a time after kT0.
struct Step {
    // Offset from kT0, in milliseconds.
    qint64 atMs;
    ProcessEventData what;
};

Step At(qint64 ms, ProcessEventData what) {
    return Step{ms, std::move(what)};
}

// What the listeners heard of preparations, in order, with the event kinds around them where
// the order matters: "start Lotto", "STOP", "end Lotto stopped".
struct Heard {
    // Every event the listener received, in the order received.
    std::vector<ProcessEvent> events;

    // Reduces the events to comparable strings. A start becomes "start <name>", or "resume <name>"
    // when resumed, an end becomes "end <name> <outcome>", and a command becomes its text. Status,
    // link and name events are skipped.
    std::vector<std::string> preparations() const {
        std::vector<std::string> lines;
        for (const ProcessEvent& e : events) {
            if (const auto* s = e.as<Events::PreparationStarted>())
                lines.push_back((s->resumed ? "resume " : "start ") + s->name.toStdString());
            else if (const auto* end = e.as<Events::PreparationEnded>())
                lines.push_back("end " + end->name.toStdString() + ' ' +
                                end->outcome.toStdString());
            else if (const auto* c = e.as<Events::CommandSent>())
                lines.push_back(c->text.toStdString());
        }
        return lines;
    }
};

// Member order matters: heard and nextId are declared before tracker, so they exist before the
// listener and id source that capture this can be called, and they outlive the tracker.
struct Tracker {
    Heard heard;
    qint64 nextId = 1;
    PreparationTracker tracker{
        [this](const ProcessEvent& e, const ProcessState&) { heard.events.push_back(e); }, kWindow};

    Tracker() {
        // Ids are handed out as 1, 2, … so the first preparation in a case has id 1.
        tracker.setIdSource([this] { return std::optional<qint64>(nextId++); });
    }
    // Steps with the same atMs keep their table order, so EmergencyShown is handled before the
    // status at the same time.
    void run(const std::vector<Step>& steps) {
        for (const Step& step : steps)
            tracker.handle(ProcessEvent{kT0 + step.atMs, step.what});
    }
};

const Events::DeviceAddressChanged kDevice{QStringLiteral("10.0.0.5")};

struct OutcomeCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> expected;
};

// Printing only the name makes a failing parameter show as its case name in test output.
void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

class PreparationOutcomes : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(PreparationOutcomes, OneRunIsOnePreparationWithItsTrueEnd) {
    Tracker t;
    t.run(GetParam().steps);
    EXPECT_EQ(t.heard.preparations(), GetParam().expected);
}

// Cleared is an empty name, the form seen just before a stop's "STOP" in StopConfirmed.
const Events::PreparationNamed Lotto{QStringLiteral("Lotto 7")};
const Events::PreparationNamed Cleared{QString()};
const Events::CommandSent Stop{QStringLiteral("STOP"), CommandOrigin::Operator};

// Outcomes seen here are stopped, completed, emergency_stopped, device_lost, console_closed and
// renamed. An idle status with phase 0 ends a run completed when the link held
// (DeviceStopsByItself) but device_lost after a lost link (LinkLostThenBackIdle). Idle in phase 3
// is completed either way (LinkLostAcrossTheEnd). A link back while still running keeps one
// preparation. A new name while the link is down ends the old one device_lost. EchoCutByTheDevice
// expects no end, since no event ends it. The start is heard before the "RUN" that opens the
// second run.
INSTANTIATE_TEST_SUITE_P(
    Table, PreparationOutcomes,
    ::testing::Values(
        // The stop clears the name just before its "STOP": the run ends stopped, "STOP" in it.
        OutcomeCase{"StopConfirmed",
                    {At(0, Lotto), At(10, Events::StatusDecoded{Status(true)}), At(20, Cleared),
                     At(21, Stop), At(30, Events::StatusDecoded{Status(false)})},
                    {"start Lotto 7", "STOP", "end Lotto 7 stopped"}},
        OutcomeCase{"PhaseThreeCompletes",
                    {At(0, Lotto), At(10, Events::StatusDecoded{Status(true, 1)}),
                     At(20, Events::StatusDecoded{Status(true, 3)}),
                     At(30, Events::StatusDecoded{Status(true, 3, 51)}),
                     At(40, Events::StatusDecoded{Status(false, 3)})},
                    {"start Lotto 7", "end Lotto 7 completed"}},
        OutcomeCase{"DeviceStopsByItself",
                    {At(0, Lotto), At(10, Events::StatusDecoded{Status(true)}),
                     At(20, Events::StatusDecoded{Status(false, 0)})},
                    {"start Lotto 7", "end Lotto 7 completed"}},
        // The emergency stop ends it there and then, acknowledged or not.
        OutcomeCase{"EmergencyThenAcknowledged",
                    {At(0, Lotto), At(10, Events::StatusDecoded{Status(true)}),
                     At(20, Events::EmergencyShown{}), At(20, Events::StatusDecoded{Status(false)}),
                     At(30, Events::StatusDecoded{Status(false, 1, 49)}),
                     At(40, Events::EmergencyAcknowledged{})},
                    {"start Lotto 7", "end Lotto 7 emergency_stopped"}},
        OutcomeCase{"EmergencyNeverAcknowledged",
                    {At(0, Lotto), At(10, Events::StatusDecoded{Status(true)}),
                     At(20, Events::EmergencyShown{}), At(20, Events::StatusDecoded{Status(false)}),
                     At(30, Events::StatusDecoded{Status(false, 1, 49)})},
                    {"start Lotto 7", "end Lotto 7 emergency_stopped"}},
        OutcomeCase{"LinkLostAndBackWhileRunningStaysOne",
                    {At(0, Lotto), At(10, Events::StatusDecoded{Status(true)}),
                     At(20, Events::LinkLost{}), At(90'000, Events::LinkBack{}),
                     At(90'001, Events::StatusDecoded{Status(true, 2)}), At(95'000, Stop)},
                    {"start Lotto 7", "STOP", "end Lotto 7 stopped"}},
        OutcomeCase{"LinkLostThenConsoleClosed",
                    {At(0, Lotto), At(10, Events::StatusDecoded{Status(true)}),
                     At(20, Events::LinkLost{}), At(30, Events::ConsoleClosing{})},
                    {"start Lotto 7", "end Lotto 7 device_lost"}},
        OutcomeCase{"LinkLostThenBackIdle",
                    {At(0, Lotto), At(10, Events::StatusDecoded{Status(true)}),
                     At(20, Events::LinkLost{}), At(90'000, Events::LinkBack{}),
                     At(90'001, Events::StatusDecoded{Status(false, 0)})},
                    {"start Lotto 7", "end Lotto 7 device_lost"}},
        OutcomeCase{"LinkLostAcrossTheEnd",
                    {At(0, Lotto), At(10, Events::StatusDecoded{Status(true, 2)}),
                     At(20, Events::LinkLost{}), At(90'000, Events::LinkBack{}),
                     At(90'001, Events::StatusDecoded{Status(false, 3)})},
                    {"start Lotto 7", "end Lotto 7 completed"}},
        OutcomeCase{"LinkLostThenBackUnderAnotherName",
                    {At(0, Lotto), At(10, Events::StatusDecoded{Status(true)}),
                     At(20, Events::LinkLost{}),
                     At(90'000, Events::PreparationNamed{QStringLiteral("Lotto 8")})},
                    {"start Lotto 7", "end Lotto 7 device_lost", "start Lotto 8"}},
        OutcomeCase{"ConsoleClosedWhileRunning",
                    {At(0, Lotto), At(10, Events::StatusDecoded{Status(true)}),
                     At(20, Events::ConsoleClosing{})},
                    {"start Lotto 7", "end Lotto 7 console_closed"}},
        OutcomeCase{"Renamed",
                    {At(0, Lotto), At(10, Events::PreparationNamed{QStringLiteral("Lotto 8")})},
                    {"start Lotto 7", "end Lotto 7 renamed", "start Lotto 8"}},
        // The device gives the name back in its own form: the same preparation.
        OutcomeCase{"EchoWithLettersOutsideAscii",
                    {At(0, Events::PreparationNamed{QStringLiteral("Sintesi è 7° µL")}),
                     At(5, Events::PreparationNamed{QStringLiteral("Sintesi ? 7? ?L")}),
                     At(6, Events::PreparationNamed{QStringLiteral("Sintesi ?? 7?? ??L")}),
                     At(10, Events::StatusDecoded{Status(true)}),
                     At(20, Events::StatusDecoded{Status(false, 0)})},
                    {"start Sintesi è 7° µL", "end Sintesi è 7° µL completed"}},
        OutcomeCase{
            "EchoCutByTheDevice",
            {At(0, Events::PreparationNamed{QStringLiteral("Sintesi del composto numero 7 bis")}),
             At(5, Events::PreparationNamed{QStringLiteral("Sintesi del composto")}),
             At(10, Events::StatusDecoded{Status(true)})},
            {"start Sintesi del composto numero 7 bis"}},
        // A second run under the same name, after the first completed.
        OutcomeCase{"SecondRunUnderTheSameName",
                    {At(0, Lotto), At(10, Events::StatusDecoded{Status(true)}),
                     At(20, Events::StatusDecoded{Status(true, 3)}),
                     At(30, Events::StatusDecoded{Status(false, 0)}),
                     At(40, Events::StatusDecoded{Status(true, 1)})},
                    {"start Lotto 7", "end Lotto 7 completed", "start Lotto 7"}},
        // The "RUN" that starts a second run under the held name is the run's first event.
        OutcomeCase{"RunCommandOpensTheSecondRun",
                    {At(0, Lotto), At(10, Events::StatusDecoded{Status(true)}),
                     At(20, Events::StatusDecoded{Status(false, 3)}),
                     At(30, Events::CommandSent{QStringLiteral("RUN"), CommandOrigin::TimedStep}),
                     At(40, Events::StatusDecoded{Status(true, 1)})},
                    {"start Lotto 7", "end Lotto 7 completed", "start Lotto 7", "RUN"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The preparation opens when named, not when the earlier idle status arrives. Its start is heard
// before the PreparationNamed event that caused it, and its end after the "STOP" command.
TEST(PreparationTracker, OpeningComesBeforeItsCauseAndClosingAfter) {
    Tracker t;
    t.run({At(0, Events::StatusDecoded{Status(false)}),
           At(10, Events::PreparationNamed{QStringLiteral("A")}),
           At(20, Events::StatusDecoded{Status(true)}), At(30, Stop)});
    // Status events are not listed, so the order shows only the kinds being checked.
    std::vector<std::string> order;
    for (const ProcessEvent& e : t.heard.events) {
        if (e.as<Events::PreparationStarted>())
            order.push_back("started");
        else if (e.as<Events::PreparationNamed>())
            order.push_back("named");
        else if (e.as<Events::PreparationEnded>())
            order.push_back("ended");
        else if (e.as<Events::CommandSent>())
            order.push_back("command");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"started", "named", "command", "ended"}));
    // The end is the last event heard. Its id is 1 from the id source. One sample is counted: only
    // the running status at 20, since the idle one at 0 came before the name. Its highest
    // temperature is that sample's 50.
    const auto* ended = t.heard.events.back().as<Events::PreparationEnded>();
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(ended->id, std::optional<qint64>(1));
    EXPECT_EQ(ended->samples, 1);
    EXPECT_EQ(ended->highestTemperature, std::optional<float>(50));
}

// A console killed while the device ran: what the next one does with the preparation it left.
struct RestartCase {
    const char* name;
    QString address;  // where the device is heard from after the restart
    bool running;     // how it is heard
    qint64 afterLast; // ms after the preparation's last sample
    std::vector<std::string> expected;
    qint64 endedAt; // when it ended, ms after the last sample
};

void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleRestart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(ConsoleRestart, GoesOnOrEndsInterruptedAtItsLastSample) {
    const RestartCase& c = GetParam();
    Tracker t;
    t.tracker.setUnfinished({5, QStringLiteral("Lotto 7"), QStringLiteral("R1"),
                             QStringLiteral("10.0.0.5"), kT0 - kWindow, kT0},
                            kT0 + 1000);
    // The address is given first, at the same time as the status, so the status that follows is
    // known to come from that device.
    t.run({At(c.afterLast, Events::DeviceAddressChanged{c.address}),
           At(c.afterLast, Events::StatusDecoded{Status(c.running, 2)}),
           At(c.afterLast + 1000, Events::StatusDecoded{Status(false, 0)})});
    EXPECT_EQ(t.heard.preparations(), c.expected);
    for (const ProcessEvent& e : t.heard.events) {
        if (const auto* ended = e.as<Events::PreparationEnded>()) {
            EXPECT_EQ(ended->id, std::optional<qint64>(5));
            // An endedAt of 0 means the end is dated at the record's last sample, kT0, not at the
            // time the device was heard.
            EXPECT_EQ(e.timeMs, kT0 + c.endedAt);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ConsoleRestart,
                         ::testing::Values(RestartCase{"HeardRunning",
                                                       QStringLiteral("10.0.0.5"),
                                                       true,
                                                       2 * kMinute,
                                                       {"resume Lotto 7", "end Lotto 7 completed"},
                                                       2 * kMinute + 1000},
                                           RestartCase{"HeardIdle",
                                                       QStringLiteral("10.0.0.5"),
                                                       false,
                                                       2 * kMinute,
                                                       {"end Lotto 7 interrupted"},
                                                       0},
                                           RestartCase{"HeardRunningTooLate",
                                                       QStringLiteral("10.0.0.5"),
                                                       true,
                                                       kWindow + 1,
                                                       {"end Lotto 7 interrupted"},
                                                       0},
                                           RestartCase{"AnotherDeviceRunning",
                                                       QStringLiteral("10.0.0.9"),
                                                       true,
                                                       2 * kMinute,
                                                       {"end Lotto 7 interrupted"},
                                                       0}),
                         [](const auto& info) { return std::string(info.param.name); });

// No event is ever handled and the window is 50 ms, so only the tracker's own timer can end the
// record.
TEST(PreparationTracker, AnUnfinishedPreparationNobodyHearsEndsWhenItsWindowCloses) {
    Heard heard;
    PreparationTracker tracker(
        [&](const ProcessEvent& e, const ProcessState&) { heard.events.push_back(e); }, 50);
    tracker.setUnfinished({9, QStringLiteral("Lotto 9"), {}, {}, kT0 - 1000, kT0}, kT0);
    // qWaitFor keeps processing Qt events while it waits, which lets that timer fire. The
    // assertion fails if nothing is heard within 5000 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.events.empty(); }, 5000));
    EXPECT_EQ(heard.preparations(), std::vector<std::string>{"end Lotto 9 interrupted"});
    // The end is dated at the record's last sample, kT0, not at the moment the timer fired.
    EXPECT_EQ(heard.events.front().timeMs, kT0);
}

// A console closing with an unfinished record ends it interrupted, unlike console_closed for a run
// heard live.
TEST(PreparationTracker, ClosingTheConsoleEndsAnUnfinishedPreparation) {
    Tracker t;
    t.tracker.setUnfinished({5, QStringLiteral("Lotto 7"), {}, {}, kT0 - 1000, kT0}, kT0);
    t.run({At(10, Events::ConsoleClosing{})});
    EXPECT_EQ(t.heard.preparations(), std::vector<std::string>{"end Lotto 7 interrupted"});
}

// A damaged record may hold any time: the wait and the window are worked out without overflow
// (UBSan would stop here), and such a preparation ends interrupted.
TEST(PreparationTracker, ADamagedRecordsTimesAreBounded) {
    // The first time is always the smallest qint64, and the last is the largest or the smallest.
    // Both extremes reach the wait and window computations.
    for (const qint64 last :
         {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()}) {
        Tracker t;
        t.tracker.setUnfinished(
            {5, QStringLiteral("Lotto 7"), {}, {}, std::numeric_limits<qint64>::min(), last}, kT0);
        // A running status is the first event. Even so, the damaged record ends interrupted
        // instead of resuming.
        t.run({At(10, Events::StatusDecoded{Status(true, 2)})});
        EXPECT_EQ(t.heard.preparations(), std::vector<std::string>{"end Lotto 7 interrupted"});
    }
}

// The rows show that a non-ASCII character may come back as one "?" or as one "?" per UTF-8 byte.
// A different letter is not an echo. A shorter prefix is accepted in one row and refused in
// another. An empty echo never matches.
TEST(PreparationTracker, DeviceEchoTable) {
    const struct {
        const char* name;
        const char* echo;
        bool same;
    } cases[] = {
        {"Lotto 7", "Lotto 7", true},
        {"Sintesi è 7° µL", "Sintesi ? 7? ?L", true},
        {"Sintesi è 7° µL", "Sintesi ?? 7?? ??L", true}, // a "?" per UTF-8 byte
        {"Sintesi è", "Sintesi e", false},
        {"Lotto 12 del mattino", "Lotto 12", true}, // cut by the device
        {"Lotto 12", "Lotto 1", false},             // too short to be a cut
        {"Lotto 7", "Lotto 8", false},
        {"Lotto 7", "", false},
        {"", "", false},
    };
    // The streamed names label whichever row fails.
    for (const auto& c : cases)
        EXPECT_EQ(
            PreparationTracker::IsDeviceEcho(QString::fromUtf8(c.name), QString::fromUtf8(c.echo)),
            c.same)
            << c.name << " / " << c.echo;
}

} // namespace
