// Timed sequences and delayed actions: "send, wait, send" on the event loop.
#include "core/TimedSequence.h"

#include "core/Failure.h"
#include "core/TDelayedAction.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace std::chrono_literals;
using TestSupport::spinFor;
using TestSupport::waitUntil;

namespace {

TEST(TimedSequence, StepsRunInOrderWithTheirPauses) {
    QObject owner;
    QElapsedTimer clock;
    clock.start();
    QList<qint64> at;
    QStringList order;
    bool finished = false;
    auto* sequence = new TimedSequence(&owner);
    // then() and pause() return the sequence itself so calls chain; steps run in the order added,
    // and each pause delays only the steps after it.
    sequence->then([&] { order << QStringLiteral("a"), at << clock.elapsed(); })
        .pause(30ms)
        .then([&] { order << QStringLiteral("b"), at << clock.elapsed(); })
        .then([&] { order << QStringLiteral("c"), at << clock.elapsed(); })
        .pause(30ms)
        .then([&] { order << QStringLiteral("d"), at << clock.elapsed(); });
    QObject::connect(sequence, &TimedSequence::finished, &owner, [&] { finished = true; });
    sequence->start();
    // start() runs steps synchronously up to the first pause; the later steps run from timers on
    // the event loop.
    EXPECT_EQ(order, QStringList{QStringLiteral("a")})
        << "steps before the first pause run at once";
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(order, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                  QStringLiteral("d")}));
    // The 29 ms floor leaves one millisecond for timer rounding against the 30 ms pause.
    EXPECT_GE(at[1] - at[0], 29);
    EXPECT_LE(at[2] - at[1], 5) << "no pause between b and c";
    EXPECT_GE(at[3] - at[2], 29);
}

TEST(TimedSequence, DiesWithItsOwnerAndCancelDropsTheRest) {
    auto doomed = std::make_unique<QObject>();
    QObject survivor;
    int doomedRan = 0;
    int cancelledRan = 0;
    bool survivorRan = false;
    // Spaced puts one pause between consecutive steps, so the first step runs during the call and
    // the second 10 ms later.
    TimedSequence::Spaced(doomed.get(), 10ms, {[&] { ++doomedRan; }, [&] { ++doomedRan; }});
    QPointer<TimedSequence> cancelled =
        TimedSequence::Spaced(&survivor, 10ms, {[&] { ++cancelledRan; }, [&] { ++cancelledRan; }});
    // This step serves as the test's clock: by 30 ms both 10 ms second steps would have run had
    // their sequences survived.
    TimedSequence::After(&survivor, 30ms, [&] { survivorRan = true; });
    // Deleting the owner destroys the sequence parented to it, so its second step never fires.
    doomed.reset();
    cancelled->cancel();
    ASSERT_TRUE(waitUntil([&] { return survivorRan; }));
    EXPECT_EQ(doomedRan, 1) << "only the step before the first pause";
    EXPECT_EQ(cancelledRan, 1);
    EXPECT_TRUE(cancelled.isNull()) << "a cancelled sequence frees itself";
}

TEST(TimedSequence, AStepMayCancelItsOwnSequence) {
    QObject owner;
    int ran = 0;
    auto* sequence = new TimedSequence(&owner);
    // The QPointer lets the test see the sequence delete itself; the step after cancel() never
    // runs, even with no pause between the two.
    QPointer<TimedSequence> guard = sequence;
    sequence
        ->then([&] {
            ++ran;
            guard->cancel();
        })
        .then([&] { ++ran; });
    sequence->start();
    spinFor(10ms);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(guard.isNull());
}

TEST(TimedSequence, AFailingStepDoesNotStopTheSteps) {
    QObject owner;
    bool laterRan = false;
    TimedSequence::Spaced(
        &owner, 5ms, {[] { throw Failure(QStringLiteral("no route")); }, [&] { laterRan = true; }});
    EXPECT_TRUE(waitUntil([&] { return laterRan; }));
}

TEST(TimedSequence, PausesKeepCountingInsideANestedEventLoop) {
    // A modal dialog runs an event loop of its own; a sequence started before it goes on.
    QObject owner;
    QStringList order;
    TimedSequence::Spaced(
        &owner, 10ms,
        {[&] { order << QStringLiteral("first"); }, [&] { order << QStringLiteral("second"); }});
    QEventLoop modal;
    // The nested loop quits after 60 ms, well past the 10 ms pause, and both steps must have run
    // inside it.
    QTimer::singleShot(60, &modal, &QEventLoop::quit);
    modal.exec();
    EXPECT_EQ(order, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

TEST(DelayedAction, WithoutDelayRunsAtOnceAndAFailureReachesTheCaller) {
    QObject context;
    bool ran = false;
    // A zero delay runs the action synchronously inside Execute, so a Failure it throws propagates
    // to the caller.
    TDelayedAction::Execute(
        0, [&] { ran = true; }, &context);
    EXPECT_TRUE(ran);
    EXPECT_THROW(TDelayedAction::Execute(
                     0, [] { throw Failure(QStringLiteral("no route")); }, &context),
                 Failure);
}

TEST(DelayedAction, WithDelayReturnsAtOnceAndRunsLater) {
    constexpr int kDelay = 40;
    QObject context;
    bool ran = false;
    QElapsedTimer sinceCall;
    sinceCall.start();
    qint64 ranAfter = -1;
    TDelayedAction::Execute(
        kDelay,
        [&] {
            ranAfter = sinceCall.elapsed();
            ran = true;
        },
        &context);
    // A positive delay makes Execute return before the action runs; the action fires later from
    // the event loop.
    EXPECT_FALSE(ran);
    ASSERT_TRUE(waitUntil([&] { return ran; }));
    // Two milliseconds of slack below the 40 ms delay absorb timer coarseness.
    EXPECT_GE(ranAfter, kDelay - 2) << "ran before its delay";
}

} // namespace
