// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/BlockingPool.h>
#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisFoundation/SerialQueue.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/UserFacingError.h>

#include <tests/support/EventLoop.h>
#include <tests/support/Threads.h>

#include <QPointer>
#include <QTimer>
#include <qcorotimer.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Exercises cancellation, deferred launches, shared tasks, worker pools, a serial queue and
// posting to the main thread, using real threads and the Qt event loop. Coroutines start when
// called, so tests usually wrap them in a SharedTask and let waitFor turn the loop until its
// future ends. Gates and atomic flags fix the order of events where a race would otherwise decide
// the result. BoomError gives the tests a distinct type and code to recognise after an error has
// crossed a thread or a coroutine.
class BoomError : public UserFacingError {
public:
    BoomError() : UserFacingError(QStringLiteral("Boom."), QStringLiteral("boom")) {}
};

// The zero timer fires on a later pass of the event loop, so the coroutine really suspends before
// it returns `value`. Without a running loop it would never finish.
QCoro::Task<int> afterOneTurn(int value)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    QCoro::Task<void> timedOut = qCoro(timer).waitForTimeout();
    co_await std::move(timedOut);
    co_return value;
}

// A future the test settles (or abandons) when it chooses.
struct Gate {
    // Must be declared before `future`, whose initialiser reads it. Destroying the promise without
    // open() cancels the future, as Qt does for any unfinished promise.
    std::unique_ptr<QPromise<void>> promise = std::make_unique<QPromise<void>>();
    QFuture<void> future = promise->future();

    Gate() { promise->start(); }
    void open() { promise->finish(); }
};

// How an awaiting coroutine saw a future end: its result, or "cancelled".
QCoro::Task<QString> outcomeOf(SharedTask<int> task)
{
    try {
        const int value = co_await task;
        co_return QString::number(value);
    } catch (const CancellationError &) {
        co_return QStringLiteral("cancelled");
    }
}

TEST(Cancellation, CancelReachesTokensAndCallbacksOnce)
{
    CancellationSource source;
    const CancellationToken token = source.token();
    int calls = 0;
    // The registration is kept in a variable because dropping it withdraws the callback, as the
    // next test shows.
    const auto registration = token.onCancel([&calls] { ++calls; });

    EXPECT_NO_THROW(token.throwIfCancelled());
    source.cancel();
    source.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_THROW(token.throwIfCancelled(), CancellationError);
    EXPECT_EQ(calls, 1);
}

TEST(Cancellation, DroppedRegistrationIsNotCalledAndLateOneRunsAtOnce)
{
    CancellationSource source;
    int calls = 0;
    {
        const auto dropped = source.token().onCancel([&calls] { ++calls; });
    }
    source.cancel();
    EXPECT_EQ(calls, 0);

    // The source is already cancelled, so the callback runs inside onCancel itself.
    const auto late = source.token().onCancel([&calls] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(CancellationToken().isCancelled());
}

TEST(Cancellation, ResetWaitsForTheCallbackRunningOnAnotherThread)
{
    CancellationSource source;
    // These flags force the overlap: the main thread waits for `started` before it resets, and the
    // callback waits for `resetCalled` before it starts its timed watch.
    std::atomic<bool> started = false, resetCalled = false, resetReturned = false;
    std::atomic<bool> resetReturnedWhileRunning = false;
    auto registration = source.token().onCancel([&] {
        started = true;
        while (!resetCalled)
            std::this_thread::yield();
        // A reset that returned now would leave this callback running on freed captures.
        const auto until = std::chrono::steady_clock::now() + 100ms;
        // Watches for 100 ms and latches what it sees. If reset() returned early, `resetReturned`
        // would turn true while this loop is still running.
        while (std::chrono::steady_clock::now() < until)
            resetReturnedWhileRunning = resetReturnedWhileRunning || resetReturned;
    });

    std::thread canceller([&source] { source.cancel(); });
    while (!started)
        std::this_thread::yield();
    // Has to be set before reset(). The callback spins until it sees this flag and reset() waits
    // for the callback, so the opposite order would deadlock.
    resetCalled = true;
    registration.reset();
    resetReturned = true;
    canceller.join();
    EXPECT_FALSE(resetReturnedWhileRunning);
}

TEST(Cancellation, CallbacksMayDropRegistrationsIncludingTheirOwn)
{
    // Shared ownership, captured by value, keeps these objects alive even if cancel() is still
    // stuck when the five-second limit fails the test.
    auto source = std::make_shared<CancellationSource>();
    auto calls = std::make_shared<std::vector<QString>>();
    auto own = std::make_shared<CancellationRegistration>();
    auto later = std::make_shared<CancellationRegistration>();
    *own = source->token().onCancel([calls, own, later] {
        calls->push_back(QStringLiteral("own"));
        // A reset from inside the callback must not wait for that callback to end, unlike a reset
        // from another thread.
        own->reset();
        // `later` is registered but has not run yet. cancel() must respect a removal made while it
        // is going through the callbacks, so "later" never appears in `calls`.
        later->reset();
    });
    *later = source->token().onCancel([calls] { calls->push_back(QStringLiteral("later")); });

    EXPECT_TRUE(finishesWithin(5s, [source] { source->cancel(); })) << "a callback resetting itself deadlocked";
    EXPECT_EQ(*calls, std::vector<QString>{QStringLiteral("own")});
}

TEST(Cancellation, EveryCallbackRunsAndTheFirstFailureIsRethrown)
{
    CancellationSource source;
    std::vector<int> ran;
    const auto first = source.token().onCancel([&ran] { ran.push_back(1); });
    const auto failing = source.token().onCancel([&ran] {
        ran.push_back(2);
        throw BoomError();
    });
    const auto alsoFailing = source.token().onCancel([&ran] {
        ran.push_back(3);
        // Differs in type from BoomError, so the check below can tell which of the two failures
        // cancel() rethrew.
        throw std::runtime_error("second failure");
    });
    const auto last = source.token().onCancel([&ran] { ran.push_back(4); });

    EXPECT_THROW(source.cancel(), BoomError);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(source.isCancelled());
    // The failure is reported once; cancelling again does not throw it a second time.
    EXPECT_NO_THROW(source.cancel());
}

TEST(DeferredLauncher, BodyRunsOnALaterTurnNotDuringLaunch)
{
    QObject context;
    bool ran = false;
    auto launched = launch(&context, [&ran]() -> QCoro::Task<int> {
        ran = true;
        co_return 7;
    });
    EXPECT_FALSE(ran);
    EXPECT_EQ(waitFor(launched.future()), 7);
    EXPECT_TRUE(ran);
}

TEST(DeferredLauncher, NothingRunsWhenTheContextIsGoneFirst)
{
    bool ran = false;
    auto context = std::make_unique<QObject>();
    auto launched = launch(context.get(), [&ran]() -> QCoro::Task<void> {
        ran = true;
        co_return;
    });
    context.reset();
    // Gives a wrongly queued body its chance to run; without this turn, `ran` would be false
    // whatever launch() did.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_THROW(waitFor(launched.future()), CancellationError);
}

TEST(DeferredLauncher, CapturesLiveUntilTheBodyEnds)
{
    QObject context;
    Gate gate;
    auto text = std::make_shared<QString>(QStringLiteral("kept"));
    // After the move below, the lambda's capture is the only strong reference, so this pointer
    // expires exactly when the captures are destroyed.
    const std::weak_ptr<QString> watch = text;
    auto launched = launch(&context, [text = std::move(text), resumed = gate.future]() -> QCoro::Task<QString> {
        const SharedTask<void> opened(resumed);
        co_await opened;
        co_return *text;
    });
    // Runs the body as far as its wait on the closed gate, so the next check sees it suspended.
    QCoreApplication::processEvents();
    EXPECT_FALSE(watch.expired()) << "the body's captures died at its first suspension";
    gate.open();
    EXPECT_EQ(waitFor(launched.future()), QStringLiteral("kept"));
    EXPECT_TRUE(watch.expired());
}

TEST(DeferredLauncher, BodyReachesItsContextThroughAGuardAfterSuspending)
{
    auto context = std::make_unique<QObject>();
    Gate gate;
    auto launched = launch(context.get(), [guard = QPointer<QObject>(context.get()),
                                           resumed = gate.future]() -> QCoro::Task<bool> {
        const SharedTask<void> opened(resumed);
        co_await opened;
        co_return !guard.isNull();
    });
    // The body must have started before the context goes. Otherwise the launch would be dropped,
    // as in NothingRunsWhenTheContextIsGoneFirst, and waitFor would throw. Once started, it runs
    // to its end and has to test its guard itself.
    QCoreApplication::processEvents();
    context.reset();
    gate.open();
    EXPECT_FALSE(waitFor(launched.future()));
}

TEST(SharedTask, TwoAwaitersShareOneExecutionAndItsResult)
{
    int executions = 0;
    SharedTask<int> shared([&executions]() -> QCoro::Task<int> {
        // The capture is used before the first suspension because the temporary lambda, and its
        // captures with it, is gone once this declaration ends.
        ++executions;
        QCoro::Task<int> turned = afterOneTurn(42);
        co_return co_await std::move(turned);
    }());
    // Takes the task by value, so the coroutine frame holds its own copy while it is suspended.
    auto awaiter = [](SharedTask<int> task) -> QCoro::Task<int> { co_return co_await task; };
    SharedTask<int> first(awaiter(shared));
    SharedTask<int> second(awaiter(shared));

    EXPECT_EQ(waitFor(first.future()), 42);
    EXPECT_EQ(waitFor(second.future()), 42);
    EXPECT_EQ(executions, 1);
}

TEST(SharedTask, EveryAwaiterSeesTheSameError)
{
    SharedTask<int> shared([]() -> QCoro::Task<int> {
        // Suspends before throwing, so both awaiters are already waiting when the error arrives.
        co_await afterOneTurn(0);
        throw BoomError();
    }());
    auto awaiter = [](SharedTask<int> task) -> QCoro::Task<QString> {
        try {
            co_await task;
        } catch (const UserFacingError &error) {
            co_return error.code();
        }
        co_return QString();
    };
    SharedTask<QString> first(awaiter(shared));
    SharedTask<QString> second(awaiter(shared));
    EXPECT_EQ(waitFor(first.future()), QStringLiteral("boom"));
    EXPECT_EQ(waitFor(second.future()), QStringLiteral("boom"));
}

// Futures that end without a result: awaiting them ends with CancellationError, never a hang on
// the main thread or a crash.
struct UnsettledCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits or
    // underscores, as GoogleTest requires.
    const char *name;
    // Makes the future; `gate` is opened once the test is over.
    std::function<QFuture<int>(Gate &gate)> make;
};

class AwaitingUnsettledFuture : public testing::TestWithParam<UnsettledCase> {};

TEST_P(AwaitingUnsettledFuture, EndsWithCancellation)
{
    Gate gate;
    const QFuture<int> future = GetParam().make(gate);
    SharedTask<QString> awaiting(outcomeOf(SharedTask<int>(future)));
    EXPECT_EQ(waitFor(awaiting.future()), QStringLiteral("cancelled"));
    // Waiting on the plain future must end the same way as awaiting it in a coroutine.
    EXPECT_THROW(waitFor(future), CancellationError);
    // Lets a coroutine still suspended in neverEnding resume and finish, so its frame is not left
    // behind.
    gate.open();
}

QCoro::Task<int> neverEnding(QFuture<void> gate)
{
    const SharedTask<void> opened(gate);
    co_await opened;
    co_return 1;
}

const UnsettledCase kUnsettledCases[] = {
    {"sharedTaskCancelledByAHolder",
     [](Gate &gate) {
         SharedTask<int> task(neverEnding(gate.future));
         task.future().cancel();
         return task.future();
     }},
    {"promiseDestroyedUnfinished",
     [](Gate &) {
         // The promise is destroyed unfinished when this lambda returns, which cancels the future
         // it handed out.
         QPromise<int> promise;
         promise.start();
         return promise.future();
     }},
    {"queuedWorkDroppedUnrun",
     [](Gate &) {
         PromisedWork dropped = promisedWork([] { return 5; });
         return dropped.future;
     }},
    {"workAbandonedBeforeItRan",
     [](Gate &) {
         PromisedWork abandoned = promisedWork([] { return 5; });
         abandoned.abandon();
         // Running the work after abandon() must not bring the future back with a 5.
         abandoned.work();
         return abandoned.future;
     }},
    {"poolWorkCancelledByAHolder",
     [](Gate &) {
         // Static, so that the pool outlives this lambda while its worker may still be running.
         static BlockingPool pool(QStringLiteral("quorvantis.test-cancelled"));
         // Shared with the worker, which may read the flag after this lambda has returned.
         const auto release = std::make_shared<std::atomic<bool>>(false);
         QFuture<int> running = pool.run([release] {
             while (!*release)
                 std::this_thread::yield();
             return 5;
         });
         // The worker spins until `release` is set, so the cancellation surely comes before its
         // result. The 5 it returns afterwards must not replace the cancelled state.
         running.cancel();
         *release = true;
         return running;
     }},
};
INSTANTIATE_TEST_SUITE_P(Foundation, AwaitingUnsettledFuture, testing::ValuesIn(kUnsettledCases),
                         [](const auto &info) { return std::string(info.param.name); });

void waitForAFutureThatNeverSettles()
{
    QPromise<int> never;
    never.start();
    EXPECT_THROW(waitFor(never.future(), 20ms), WaitTimedOut);
    never.finish();
}

TEST(WaitFor, FailsTheTestAtItsTimeout)
{
    // The macro accepts exactly one non-fatal failure, and it must contain this text. So waitFor
    // has to record the timeout and also throw WaitTimedOut; without the throw, the inner
    // EXPECT_THROW would add a second failure.
    EXPECT_NONFATAL_FAILURE(waitForAFutureThatNeverSettles(), "nothing after 20 ms");
}

TEST(SerialQueue, RunsWorkInOrderOnItsOwnThread)
{
    SerialQueue queue(QStringLiteral("com.tavro.quorvantis.test-queue"));
    // Needs no lock: the queue's thread alone touches it until the result of perform() arrives,
    // and the main thread reads it after that.
    std::vector<int> order;
    std::atomic<bool> onQueueThread = true;
    for (int i = 0; i < 100; ++i) {
        queue.dispatch([&, i] {
            onQueueThread = onQueueThread && queue.isCurrent();
            order.push_back(i);
        });
    }
    // Queued behind the hundred dispatches, so its size is 100 only if they have all run. Waiting
    // for it also keeps the captured locals alive long enough.
    const QFuture<int> size = queue.perform([&order] { return int(order.size()); });
    EXPECT_EQ(waitFor(size), 100);
    EXPECT_TRUE(onQueueThread);
    EXPECT_FALSE(queue.isCurrent());
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[std::size_t(i)], i);
}

TEST(BlockingPool, ResultsAndErrorsComeBackUnchanged)
{
    BlockingPool pool(QStringLiteral("quorvantis.test-pool"));
    const auto mainThread = std::this_thread::get_id();
    const QFuture<bool> offMain = pool.run([mainThread] { return std::this_thread::get_id() != mainThread; });
    EXPECT_TRUE(waitFor(offMain));

    const QFuture<void> failing = pool.run([] { throw BoomError(); });
    EXPECT_THROW(waitFor(failing), BoomError);

    // The pool is taken by reference, which is sound because the caller waits for the result while
    // `pool` is in scope.
    auto awaiting = [](BlockingPool &pool) -> QCoro::Task<int> {
        const SharedTask<int> running(pool.run([] { return 5; }));
        co_return co_await running;
    };
    EXPECT_EQ(waitFor(SharedTask<int>(awaiting(pool)).future()), 5);
}

TEST(BlockingPool, UtilityWorkRunsNicerThanTheProcessAndNormalWorkDoesNot)
{
    // Read instead of assumed to be 0, since the tests may themselves be started with a raised
    // nice value.
    const int process = getpriority(PRIO_PROCESS, 0);
    // Linux keeps niceness per thread, so gettid() makes this report the pool thread that runs it.
    const auto niceness = [] { return getpriority(PRIO_PROCESS, id_t(gettid())); };
    BlockingPool normal(QStringLiteral("quorvantis.test-normal"));
    BlockingPool utility(QStringLiteral("quorvantis.test-utility"), 2, BlockingPool::Priority::Utility);
    EXPECT_EQ(waitFor(normal.run(niceness)), process);
    // Utility threads go to at least 10 and are never raised above the process: a process at 0
    // gives 10, one at 15 gives 15.
    EXPECT_EQ(waitFor(utility.run(niceness)), std::max(process, 10));
}

TEST(MainThread, PostedWorkRunsLaterAndIsDroppedWithItsReceiver)
{
    QObject kept;
    auto dropped = std::make_unique<QObject>();
    int keptRuns = 0, droppedRuns = 0;
    // Joined at once, so both posts are made before the event loop turns; a zero count next shows
    // that posting does not run the work inline.
    std::thread([&] {
        postToMainThread(&kept, [&keptRuns] { ++keptRuns; });
        postToMainThread(dropped.get(), [&droppedRuns] { ++droppedRuns; });
    }).join();
    EXPECT_EQ(keptRuns, 0);
    // Destroyed while its work is still pending, which must drop that work.
    dropped.reset();
    EXPECT_TRUE(runUntil([&keptRuns] { return keptRuns == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(droppedRuns, 0);
}

// A worker may post through a guard while the main thread destroys the receiver: the post itself
// never touches the receiver, and the work runs only when the receiver outlived it.
TEST(MainThread, WorkPostedThroughAGuardFollowsItOnlyOnTheMainThread)
{
    // Even rounds destroy the receiver while the worker may be posting, so the two race; odd
    // rounds keep it and expect the work to run.
    for (int round = 0; round < 200; ++round) {
        auto receiver = std::make_unique<QObject>();
        const QPointer<QObject> guard(receiver.get());
        QObject *ran = nullptr;
        std::thread worker([&] { postToMainThread(guard, [&ran](QObject &alive) { ran = &alive; }); });
        if (round % 2 == 0)
            receiver.reset();
        // Once joined, the worker has made its post and no longer uses this round's locals, so the
        // outcome can be checked.
        worker.join();
        if (receiver) {
            EXPECT_TRUE(runUntil([&] { return ran == receiver.get(); })) << "round " << round;
        } else {
            QCoreApplication::processEvents();
            EXPECT_EQ(ran, nullptr) << "round " << round;
        }
    }
}

}
