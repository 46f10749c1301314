/*
 * Tests TDelayedAction::Execute in two modes. With zero delay, the action runs before Execute
 * returns, on the caller's thread, and its exception reaches the caller. With a positive delay,
 * Execute returns at once and the action runs later on the context object's thread. It is skipped
 * if its context is destroyed first, and one that throws does not stop later ones. Most cases run
 * twice, once from the test thread and once from a plain std::thread through onWorker.
 */
#include "Failure.h"
#include "TDelayedAction.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using TestSupport::waitUntil;

namespace {

// Runs `body` on a worker thread and returns once it has finished, without running this thread's
// event loop (what the worker queued for this thread is still pending afterwards).
template <typename Body>
void onWorker(Body body) {
    // Joining blocks until the body returns without processing this thread's events, so anything
    // queued for a context on this thread can only run after onWorker returns.
    std::thread(std::move(body)).join();
}

TEST(DelayedAction, WithoutDelayRunsBeforeReturningOnTheCallersThread) {
    QObject context;
    for (const bool fromWorker : {false, true}) {
        SCOPED_TRACE(fromWorker ? "from a worker" : "from the UI thread");
        QThread* caller = nullptr;
        QThread* ranOn = nullptr;
        bool ranBeforeReturn = false;
        // The action writes a local flag, and that flag is copied out before the lambda returns,
        // so the check proves the action ran inside Execute rather than at some later point.
        const auto call = [&] {
            caller = QThread::currentThread();
            bool ran = false;
            TDelayedAction::Execute(
                0,
                [&] {
                    ran = true;
                    ranOn = QThread::currentThread();
                },
                &context);
            ranBeforeReturn = ran;
        };
        if (fromWorker)
            onWorker(call);
        else
            call();
        EXPECT_TRUE(ranBeforeReturn);
        EXPECT_EQ(ranOn, caller);
    }
}

TEST(DelayedAction, WithoutDelayAFailureReachesTheCaller) {
    QObject context;
    EXPECT_THROW(TDelayedAction::Execute(
                     0, [] { throw Failure(QStringLiteral("no route")); }, &context),
                 Failure);
}

TEST(DelayedAction, WithDelayReturnsAtOnceAndRunsLaterOnTheContextsThread) {
    constexpr int kDelay = 40;
    QObject context;
    for (const bool fromWorker : {false, true}) {
        SCOPED_TRACE(fromWorker ? "from a worker" : "from the UI thread");
        std::atomic<bool> ran{false};
        // Starts true, so the expectation below passes only if the call really stores false.
        std::atomic<bool> ranBeforeReturn{true};
        QThread* ranOn = nullptr;
        QElapsedTimer sinceCall;
        sinceCall.start();
        qint64 ranAfter = -1;
        const auto call = [&] {
            TDelayedAction::Execute(
                kDelay,
                [&] {
                    ranOn = QThread::currentThread();
                    ranAfter = sinceCall.elapsed();
                    ran = true;
                },
                &context);
            // Atomic because the action and this read may happen on different threads when the
            // call comes from the worker.
            ranBeforeReturn = ran.load();
        };
        if (fromWorker)
            onWorker(call);
        else
            call();
        EXPECT_FALSE(ranBeforeReturn);
        ASSERT_TRUE(waitUntil([&] { return ran.load(); }));
        // The context lives on the test thread, so even when scheduled from the worker the action
        // must run there.
        EXPECT_EQ(ranOn, context.thread());
        // Allows 2 ms of timer slack, so with a 40 ms delay a run measured at 38 ms still passes.
        EXPECT_GE(ranAfter, kDelay - 2) << "ran before its delay";
    }
}

TEST(DelayedAction, APendingActionDiesWithItsContext) {
    for (const bool fromWorker : {false, true}) {
        SCOPED_TRACE(fromWorker ? "from a worker" : "from the UI thread");
        auto doomed = std::make_unique<QObject>();
        QObject survivor;
        bool doomedRan = false;
        bool survivorRan = false;
        // The survivor's action is scheduled second with the same delay, so it runs second.
        const auto call = [&] {
            TDelayedAction::Execute(
                20, [&] { doomedRan = true; }, doomed.get());
            TDelayedAction::Execute(
                20, [&] { survivorRan = true; }, &survivor);
        };
        if (fromWorker)
            onWorker(call);
        else
            call();
        // Both actions are due after the same 20 ms, and the survivor's was scheduled second. Once
        // it has run, the destroyed context's action would already have run if it were going to.
        doomed.reset();
        ASSERT_TRUE(waitUntil([&] { return survivorRan; }));
        EXPECT_FALSE(doomedRan);
    }
}

TEST(DelayedAction, AFailingDelayedActionDoesNotStopTheOthers) {
    QObject context;
    bool laterRan = false;
    // The 5 ms action throws before the 10 ms one is due, so the second still running shows the
    // failure did not break the scheduling of the rest.
    TDelayedAction::Execute(
        5, [] { throw Failure(QStringLiteral("no route")); }, &context);
    TDelayedAction::Execute(
        10, [&] { laterRan = true; }, &context);
    EXPECT_TRUE(waitUntil([&] { return laterRan; }));
}

} // namespace
