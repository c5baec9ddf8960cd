// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/engine/BlockingOperation.h>
#include <QuorvantisLib/transcription/RecordingProvider.h>

#include <QuorvantisFoundation/SharedTask.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/HeldBody.h>

#include <QThread>
#include <qcorotask.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace {
// Checks that blocking bodies run away from the calling thread and that their result or error
// comes back through the awaited task. The first tests cover plain runs: threads, errors and
// parallel bodies. The last two cover runs with a limit, where a fake scheduler moves time by hand
// and a held body stays unfinished until released, so that timeout and cancellation can be told
// apart from completion. Those tests wait until the body has begun before they act, and drain the
// pool afterwards.
TEST(BlockingOperation, RunsTheBodyOffTheCallerAndResumesTheCallerOnItsThread)
{
    QThread *const caller = QThread::currentThread();
    QThread *bodyThread = nullptr;
    QThread *resumedOn = nullptr;
    // The references are parameters because a coroutine keeps its parameters in its own frame,
    // while captures stay in the lambda object.
    auto running = [](QThread *&bodyThread, QThread *&resumedOn) -> QCoro::Task<int> {
        const SharedTask<int> lookup(BlockingOperation::run([&bodyThread] {
            bodyThread = QThread::currentThread();
            return 42;
        }));
        const int value = co_await lookup;
        resumedOn = QThread::currentThread();
        co_return value;
    };
    const int result = waitFor(SharedTask<int>(running(bodyThread, resumedOn)).future());
    EXPECT_EQ(result, 42);
    EXPECT_NE(bodyThread, caller);
    EXPECT_EQ(resumedOn, caller);
}

TEST(BlockingOperation, RethrowsTheBodysErrorUnchanged)
{
    auto failing = []() -> QCoro::Task<void> {
        const SharedTask<void> running(
            BlockingOperation::run([] { throw RecordingProviderError(RecordingProviderError::Kind::noAudio); }));
        co_await running;
    };
    try {
        // Through a shared task: QCoro's own waitFor never returns from a coroutine that throws.
        waitFor(SharedTask<void>(failing()).future());
        FAIL() << "the body's error was swallowed";
    } catch (const RecordingProviderError &error) {
        EXPECT_EQ(error.kind(), RecordingProviderError::Kind::noAudio);
    }
}

TEST(BlockingOperation, RunsBodiesOfDifferentCallersInParallel)
{
    // The first body can only finish early when the second runs beside it.
    auto released = std::make_shared<std::promise<void>>();
    // The ten-second bound turns serial execution into a false result instead of a hang: the
    // second body, which opens the gate, would not start until this one gave up.
    QFuture<bool> waiting = BlockingOperation::run([gate = released->get_future().share()] {
        return gate.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    });
    QFuture<void> releasing = BlockingOperation::run([released] { released->set_value(); });
    EXPECT_TRUE(waitFor(waiting));
    waitFor(releasing);
}

// A body that does not end within its limit ends the await at the limit; the result it gives
// later is dropped. One that ends in time gives its result, or its error, as run() does.
TEST(BlockingOperation, AnAwaitWithALimitEndsThereWithoutWaitingForTheBody)
{
    using namespace std::chrono_literals;
    FakeScheduler scheduler;
    // Shared with the body, which may still be running after the await has ended.
    const auto held = std::make_shared<HeldBody>();
    const SharedTask<int> late(BlockingOperation::runWithin(
        [held] {
            held->hold();
            held->markReturned();
            return 1;
        },
        500ms, scheduler));
    // Without this wait the limit could pass before the body starts, and the test would not cover
    // a body that is already running.
    ASSERT_TRUE(runUntil([&] { return held->hasBegun(); }));
    scheduler.advance(499ms);
    // Gives an end that came too early the chance to arrive, so that the check at 499 ms means
    // something; one more millisecond reaches the limit of 500.
    deliverPostedEvents();
    EXPECT_FALSE(late.isFinished());
    scheduler.advance(1ms);
    EXPECT_THROW(waitFor(late.future()), BlockingOperation::TimedOut);
    ASSERT_TRUE(held->releaseAndWaitUntilReturned());
    // The body has now returned 1 and its worker is done, so delivering the remaining events would
    // let a late result show itself.
    BlockingOperation::pool().waitForDone();
    deliverPostedEvents();
    // The same future is asked again: the timeout must still stand and not be replaced by the 1.
    EXPECT_THROW(waitFor(late.future()), BlockingOperation::TimedOut);

    // The scheduler is not advanced from here on, so the limit cannot pass and the body's own
    // outcome decides.
    const SharedTask<int> inTime(BlockingOperation::runWithin([] { return 2; }, 500ms, scheduler));
    EXPECT_EQ(waitFor(inTime.future()), 2);
    const SharedTask<void> failing(BlockingOperation::runWithin(
        [] { throw RecordingProviderError(RecordingProviderError::Kind::noAudio); }, 500ms, scheduler));
    EXPECT_THROW(waitFor(failing.future()), RecordingProviderError);
}

// Its cancellation ends the await at once, before the limit, without waiting for the body.
TEST(BlockingOperation, AnAwaitWithALimitEndsAtItsCancellation)
{
    using namespace std::chrono_literals;
    FakeScheduler scheduler;
    const auto held = std::make_shared<HeldBody>();
    CancellationSource cancellation;
    const SharedTask<int> stopped(BlockingOperation::runWithin(
        [held] {
            held->hold();
            held->markReturned();
            return 1;
        },
        500ms, scheduler, cancellation.token()));
    ASSERT_TRUE(runUntil([&] { return held->hasBegun(); }));
    cancellation.cancel();
    // The fake clock has not moved, so this end can come only from the token and not from the
    // limit.
    EXPECT_THROW(waitFor(stopped.future()), CancellationError);
    ASSERT_TRUE(held->releaseAndWaitUntilReturned());
    // Leaves no body of this test running in the shared pool when the next one starts.
    BlockingOperation::pool().waitForDone();
}
}
