/*
 * Drives ReactorModel through time with advance(ms) and checks the countdown, run control, set
 * points, heating, alarms, sensor fault and reboot through its accessors. Phase 0 is idle, phases
 * 1 and 2 count down, and phase 3 is the finished state, reported with run letter S. advance
 * returns each phase passage it crossed, so one long step can report both.
 */
#include "sim/ReactorModel.h"

#include "sim/AlarmBits.h"

#include <gtest/gtest.h>

namespace {

using Change = ReactorModel::PhaseChange;

// A model with short phases: 10 s at 60 degrees, then 5 s at 80.
ReactorModel shortRun(double timeScale = 1.0) {
    // timeScale is device seconds per wall second: at 60, 100 ms counts as 6 s.
    ReactorModel model(timeScale);
    model.setDuration(1, 10);
    model.setSetPoint(1, 60.0);
    model.setDuration(2, 5);
    model.setSetPoint(2, 80.0);
    return model;
}

TEST(ReactorModel, StartsIdleAtAmbient) {
    const ReactorModel model;
    const StatusFields fields = model.statusFields();
    EXPECT_EQ(fields.runLetter, 'S');
    EXPECT_EQ(fields.phase, 0);
    EXPECT_DOUBLE_EQ(fields.temperature, ReactorModel::kDefaultAmbient);
    EXPECT_DOUBLE_EQ(fields.setPoint, 0.0);
    EXPECT_EQ(fields.secondsLeft, 0);
    EXPECT_FALSE(fields.heating);
    EXPECT_FALSE(fields.stirring);
    EXPECT_EQ(fields.alarmCode, 0);
}

TEST(ReactorModel, CountsDownBothPhasesThenFinishes) {
    ReactorModel model = shortRun();
    ASSERT_TRUE(model.run());
    EXPECT_EQ(model.phase(), 1);
    EXPECT_EQ(model.secondsLeft(), 10);

    // Each step: wall milliseconds, then the phase, run letter and seconds left after it.
    const struct {
        qint64 ms;
        int phase;
        char run;
        int secondsLeft;
        QList<Change> changes;
    } steps[] = {
        {1, 1, 'R', 10, {}},        {999, 1, 'R', 9, {}},  {8500, 1, 'R', 1, {}},
        {500, 2, 'R', 5, {{1, 2}}}, {4999, 2, 'R', 1, {}}, {1, 3, 'S', 0, {{2, 3}}},
        {60000, 3, 'S', 0, {}},
    };
    // Times add up: after 1, 1000 and 9500 ms phase 1 shows 10, 9 and 1, so seconds are rounded
    // up; at 10000 ms it passes to phase 2, and 5000 ms later it finishes.
    for (const auto& step : steps) {
        EXPECT_EQ(model.advance(step.ms), step.changes);
        EXPECT_EQ(model.phase(), step.phase);
        EXPECT_EQ(model.statusFields().runLetter, step.run);
        EXPECT_EQ(model.secondsLeft(), step.secondsLeft);
    }
}

TEST(ReactorModel, OneLongStepCrossesBothPassages) {
    ReactorModel model = shortRun();
    model.run();
    // Both passages come back in order from the one call.
    EXPECT_EQ(model.advance(3600 * 1000), (QList<Change>{{1, 2}, {2, 3}}));
    EXPECT_FALSE(model.running());
}

TEST(ReactorModel, ZeroDurationsPassAtTheNextStep) {
    ReactorModel model;
    model.setDuration(1, 0);
    model.setDuration(2, 0);
    model.run();
    // Zero durations still need one step, and a 1 ms step passes both.
    EXPECT_EQ(model.advance(1), (QList<Change>{{1, 2}, {2, 3}}));
}

TEST(ReactorModel, TimeScaleSpeedsTheCountdown) {
    ReactorModel model = shortRun(60.0);
    model.run();
    model.advance(100); // six device seconds
    EXPECT_EQ(model.secondsLeft(), 4);
    // The 2 device seconds past phase 1's end are counted in phase 2, not lost.
    EXPECT_EQ(model.advance(100), (QList<Change>{{1, 2}}));
    EXPECT_EQ(model.secondsLeft(), 3); // two device seconds into phase 2 (5 s)
}

TEST(ReactorModel, PauseFreezesTheCountdownAndResumeGoesOn) {
    ReactorModel model = shortRun();
    model.run();
    model.advance(4000);
    ASSERT_TRUE(model.pause());
    // While paused, 100 s of advance leave phase 1 at 6 s, with heating and stirring off.
    EXPECT_FALSE(model.pause());
    model.advance(100000);
    EXPECT_EQ(model.phase(), 1);
    EXPECT_EQ(model.secondsLeft(), 6);
    const StatusFields paused = model.statusFields();
    EXPECT_EQ(paused.runLetter, 'P');
    EXPECT_FALSE(paused.heating);
    EXPECT_FALSE(paused.stirring);
    ASSERT_TRUE(model.run());
    EXPECT_EQ(model.statusFields().runLetter, 'R');
    EXPECT_EQ(model.secondsLeft(), 6);
}

TEST(ReactorModel, RunControlInEveryState) {
    ReactorModel model = shortRun();
    EXPECT_FALSE(model.pause()) << "nothing to pause when idle";
    EXPECT_FALSE(model.stop()) << "already idle";
    EXPECT_TRUE(model.run());
    EXPECT_FALSE(model.run()) << "already running";
    EXPECT_TRUE(model.stop());
    EXPECT_EQ(model.phase(), 0);
    EXPECT_EQ(model.statusFields().runLetter, 'S');

    // Finished: RUN starts over from phase 1, STOP returns to idle.
    model.run();
    model.advance(20000);
    ASSERT_EQ(model.phase(), 3);
    EXPECT_TRUE(model.stop());
    EXPECT_EQ(model.phase(), 0);
    model.run();
    model.advance(20000);
    // Once finished, RUN restarts phase 1 with its full 10 s.
    ASSERT_TRUE(model.run());
    EXPECT_EQ(model.phase(), 1);
    EXPECT_EQ(model.secondsLeft(), 10);
}

TEST(ReactorModel, SelectPhaseRestartsThatPhaseAndKeepsTheRunState) {
    ReactorModel model = shortRun();
    model.run();
    model.advance(3000);
    // selectPhase restarts the chosen phase at its full duration and keeps the run state; only 1
    // and 2 are accepted.
    ASSERT_TRUE(model.selectPhase(2));
    EXPECT_EQ(model.phase(), 2);
    EXPECT_EQ(model.secondsLeft(), 5);
    EXPECT_TRUE(model.running());
    ASSERT_TRUE(model.selectPhase(1)); // the console's phase 1b goes back like this
    EXPECT_EQ(model.secondsLeft(), 10);
    EXPECT_FALSE(model.selectPhase(3));
    EXPECT_FALSE(model.selectPhase(0));

    ReactorModel stopped = shortRun();
    ASSERT_TRUE(stopped.selectPhase(2));
    EXPECT_FALSE(stopped.running());
    stopped.advance(60000);
    EXPECT_EQ(stopped.secondsLeft(), 5) << "no countdown while stopped";
    ASSERT_TRUE(stopped.run());
    EXPECT_EQ(stopped.phase(), 2) << "RUN starts the chosen phase";
}

TEST(ReactorModel, ANewDurationCountsTheTimeAlreadySpent) {
    ReactorModel model = shortRun();
    model.run();
    model.advance(4000);
    // After 4 s, 30 s leaves 26; a 2 s duration is already spent, so it shows 0 and the next step
    // passes. Setting the same value again returns false.
    EXPECT_TRUE(model.setDuration(1, 30));
    EXPECT_EQ(model.secondsLeft(), 26);
    EXPECT_FALSE(model.setDuration(1, 30)) << "unchanged";
    EXPECT_TRUE(model.setDuration(1, 2));
    EXPECT_EQ(model.secondsLeft(), 0);
    EXPECT_EQ(model.advance(1), (QList<Change>{{1, 2}}));
}

TEST(ReactorModel, SetPointInForceFollowsThePhase) {
    ReactorModel model = shortRun();
    // The set point in force is 0 while idle, otherwise that of the current phase, following edits
    // at once.
    EXPECT_DOUBLE_EQ(model.setPointInForce(), 0.0);
    model.run();
    EXPECT_DOUBLE_EQ(model.setPointInForce(), 60.0);
    EXPECT_TRUE(model.setSetPoint(1, 62.5));
    EXPECT_FALSE(model.setSetPoint(1, 62.5));
    EXPECT_DOUBLE_EQ(model.setPointInForce(), 62.5);
    model.selectPhase(2);
    EXPECT_DOUBLE_EQ(model.setPointInForce(), 80.0);
}

TEST(ReactorModel, HeatsTowardTheSetPointAndCoolsWhenIdle) {
    ReactorModel model = shortRun();
    model.setDuration(1, 3600);
    model.run();
    EXPECT_TRUE(model.heating());
    double previous = model.temperature();
    // Temperature may only rise and never pass 60, ending within 0.01 of it with heating off.
    for (int second = 0; second < 300; ++second) {
        model.advance(1000);
        EXPECT_GE(model.temperature(), previous);
        EXPECT_LE(model.temperature(), 60.0);
        previous = model.temperature();
    }
    EXPECT_NEAR(model.temperature(), 60.0, 0.01);
    EXPECT_FALSE(model.heating()) << "at the set point";

    // A higher set point turns heating back on; after stop, ten idle minutes return to ambient.
    model.setSetPoint(1, 90.0);
    EXPECT_TRUE(model.heating());
    model.stop();
    EXPECT_FALSE(model.heating());
    model.advance(600 * 1000);
    EXPECT_NEAR(model.temperature(), ReactorModel::kDefaultAmbient, 0.01);
}

TEST(ReactorModel, TimeScaleSpeedsTheHeating) {
    ReactorModel slow = shortRun(1.0);
    ReactorModel fast = shortRun(10.0);
    slow.setDuration(1, 3600);
    fast.setDuration(1, 3600);
    slow.run();
    fast.run();
    slow.advance(10000);
    fast.advance(1000);
    // Ten times the scale over a tenth of the time must give the same temperature.
    EXPECT_NEAR(fast.temperature(), slow.temperature(), 1e-9);
}

TEST(ReactorModel, AlarmsLatchAndTheEmergencyStopEndsTheRun) {
    ReactorModel model = shortRun();
    model.run();
    // Bits OR together and stay latched: 0x0004 | 0x0040 = 0x0044, and the run goes on.
    model.raiseAlarms(AlarmBits::HighTemperature | AlarmBits::HeaterFault);
    EXPECT_EQ(model.alarmCode(), 0x0044);
    EXPECT_TRUE(model.running()) << "only the emergency stop stops";

    // The emergency stop ends the run and blocks RUN until cleared; clearAlarms with no mask
    // clears every bit.
    model.raiseAlarms(AlarmBits::EmergencyStop);
    EXPECT_EQ(model.alarmCode(), 0x4044);
    EXPECT_FALSE(model.running());
    EXPECT_EQ(model.phase(), 0);
    EXPECT_FALSE(model.run()) << "refused until cleared";

    model.clearAlarms(AlarmBits::HeaterFault);
    EXPECT_EQ(model.alarmCode(), 0x4004);
    model.clearAlarms();
    EXPECT_EQ(model.alarmCode(), 0);
    EXPECT_TRUE(model.run());
}

TEST(ReactorModel, SensorFaultReportsNanAndStopsHeating) {
    ReactorModel model = shortRun();
    model.run();
    model.setSensorFault(true);
    const StatusFields fields = model.statusFields();
    EXPECT_FALSE(fields.temperatureValid);
    EXPECT_EQ(fields.alarmCode, AlarmBits::SensorFault);
    EXPECT_FALSE(fields.heating);
    model.clearAlarms();
    // The sensor fault bit stays until setSensorFault(false).
    EXPECT_EQ(model.alarmCode(), AlarmBits::SensorFault) << "stays while the probe is out";
    model.setSensorFault(false);
    EXPECT_EQ(model.alarmCode(), 0);
    EXPECT_TRUE(model.statusFields().temperatureValid);
}

TEST(ReactorModel, RebootReturnsIdleAndKeepsParametersAndAlarms) {
    ReactorModel model = shortRun();
    // The order is volume, StirMax, StirMin, StirInc.
    model.setSettings({70, 5000, 200, 3});
    model.run();
    model.raiseAlarms(AlarmBits::HeaterFault);
    // Reboot returns to idle phase 0 but keeps the phase parameters, the settings and the latched
    // alarms.
    model.reboot();
    EXPECT_EQ(model.phase(), 0);
    EXPECT_FALSE(model.running());
    EXPECT_EQ(model.parameters(), (PhaseParameters{10, 60.0, 5, 80.0}));
    EXPECT_EQ(model.settings(), (DeviceSettings{70, 5000, 200, 3}));
    EXPECT_EQ(model.alarmCode(), AlarmBits::HeaterFault);
}

} // namespace
