// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingSessionSupport.h"

#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/UnavailableSessionDriver.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
using Member = FakeSessionDriver::Member;

// Shared by the cases where the old context is still active: a capture that is paused or starting,
// and a quit that has begun.
const QString replacementWhileBusy = u"Finish recording or retry transcription before changing accounts or transcription mode."_s;
// Expected both when preparation is awaited without having begun and when perform is called while
// quitting.
const QString busy = u"Finish recording and wait for current work to complete before updating or quitting."_s;
// Stands in place of the driver's own failure text, which a failed preparation does not pass on to
// its caller.
const QString cleanup = u"Quorvantis could not finish saving its state. The app has been kept open."_s;

// What the caller of a throwing call was told, or none when it did not throw.
template<typename Call>
std::optional<QString> replacementRefusal(Call call)
{
    try {
        call();
    } catch (const UserFacingError &error) {
        return error.description();
    }
    return std::nullopt;
}

// What an awaited termination preparation ended with: none for success.
std::optional<QString> preparationOutcome(ProductSession &session)
{
    // The preparation is a task, so its failure surfaces only when it is awaited. waitForTask
    // therefore belongs inside the try block.
    try {
        waitForTask(session.prepareForApplicationTermination());
    } catch (const UserFacingError &error) {
        return error.description();
    }
    return std::nullopt;
}

// Holds two drivers: the inherited one, bound at first, and the one that takes its place. Both
// stay reachable after a replacement, so tests can still steer the retired driver and count its
// calls.
struct ReplacementFixture : RecordingFixture {
    // Replaces the driver with `next` and lets the old one's retirement begin.
    void replace()
    {
        session->replaceDriver(next);
        // One pass of the event loop only begins the retirement. A driver that is not ready stays
        // retired after it, so tests that need the end go on with settle, runUntil or the
        // scheduler.
        QCoreApplication::processEvents();
    }

    std::shared_ptr<FakeSessionDriver> next = std::make_shared<FakeSessionDriver>();
};
}

// Each case puts the session in one state that forbids a replacement, then checks that the refusal
// changed nothing: no new driver, no new generation, no cancelled work, and the old driver's
// events still arrive.
TEST(ProductSessionDriverReplacement, RefusesWhileTheOldContextHoldsWorkAndKeepsTheOldDriverBound)
{
    struct Case {
        const char *name;
        std::function<void(ReplacementFixture &)> prepare;
        QString sentence;
    };
    const Case cases[] = {
        {"paused", [](ReplacementFixture &fixture) { fixture.driver->sendEvent(snapshotIn(RecordingPhase::paused)); },
         replacementWhileBusy},
        {"starting", [](ReplacementFixture &fixture) { fixture.driver->sendEvent(snapshotIn(RecordingPhase::starting)); },
         replacementWhileBusy},
        {"preparing to quit", [](ReplacementFixture &fixture) { fixture.session->beginApplicationTermination(); },
         replacementWhileBusy},
        {"unresolved capture", [](ReplacementFixture &fixture) { fixture.driver->unresolvedCapture = true; },
         u"Use Retry saving or Discard capture in New recording before changing accounts or transcription mode. "
         "Saved Library audio will remain."_s},
        {"unsaved transcript", [](ReplacementFixture &fixture) { fixture.driver->unsavedRecordings = true; },
         u"An unsaved transcript is still held here. Resolve it before changing accounts or transcription mode."_s},
    };
    for (const Case &refused : cases) {
        SCOPED_TRACE(refused.name);
        ReplacementFixture fixture;
        refused.prepare(fixture);
        // Read after prepare has run, so that only the refused replacement could account for a
        // difference.
        const quint64 generation = fixture.session->recordingControlGeneration();
        bool built = false;

        EXPECT_EQ(replacementRefusal([&] {
            // Passing a factory instead of a finished driver shows the order of steps: the checks
            // come first, and a refusal leaves the factory uncalled.
            fixture.session->replaceDriver([&] {
                built = true;
                return fixture.next;
            });
        }),
            refused.sentence);

        EXPECT_FALSE(built);
        EXPECT_EQ(fixture.session->recordingControlGeneration(), generation);
        EXPECT_EQ(fixture.driver->backgroundWorkCancellations, 0);
        // An event from the old driver is the proof that its callback is still connected to the
        // session.
        fixture.driver->sendEvent(DriverEvent::library({recordingItem(u"kept"_s)}));
        EXPECT_EQ(idsOf(fixture.session->recordings()), QStringList {u"kept"_s});
    }
}

TEST(ProductSessionDriverReplacement, BindsTheNewDriverAndDropsWhatTheOldOneStillSends)
{
    ReplacementFixture fixture;
    fixture.driver->sendEvent(DriverEvent::library({recordingItem(u"old"_s)}));
    fixture.driver->sendEvent(DriverEvent::pasteHistory({PasteReceipt {}}));
    // This page names a recording of the old Library. Since that Library is emptied by the
    // replacement, the page has to fall back to the Library page.
    fixture.session->setPage(ProductPage::transcriptOf(u"old"_s));
    const quint64 control = fixture.session->recordingControlGeneration();
    const quint64 library = fixture.session->libraryActionGeneration();
    // Copied now because the replacement clears the driver's callback. The copy plays the part of
    // work that started earlier and reports late.
    const auto oldCallback = fixture.driver->onEvent();

    fixture.replace();

    // The fixture's driver member is still the old driver here; the session is now bound to next.
    EXPECT_EQ(fixture.driver->backgroundWorkCancellations, 1);
    EXPECT_FALSE(fixture.driver->onEvent());
    EXPECT_TRUE(fixture.session->recordings().isEmpty());
    EXPECT_TRUE(fixture.session->pasteReceipts().isEmpty());
    EXPECT_EQ(fixture.session->page(), ProductPage::library);
    // Each generation moves by exactly one step per replacement, so a value remembered from before
    // no longer matches.
    EXPECT_EQ(fixture.session->recordingControlGeneration(), control + 1);
    EXPECT_EQ(fixture.session->libraryActionGeneration(), library + 1);

    // Work the old driver had begun still calls the callback it was given.
    oldCallback(DriverEvent::library({recordingItem(u"late"_s)}));
    EXPECT_TRUE(fixture.session->recordings().isEmpty());
    // The new driver's event is applied, so the late one was dropped for coming through the old
    // callback and not because Library events had stopped.
    fixture.next->sendEvent(DriverEvent::library({recordingItem(u"new"_s)}));
    EXPECT_EQ(idsOf(fixture.session->recordings()), QStringList {u"new"_s});
}

// Counterpart of the transcript page above: settings and history name no recording, so they stay
// valid when the Library is emptied.
TEST(ProductSessionDriverReplacement, KeepsEveryPageButATranscript)
{
    for (const ProductPage &page : {ProductPage(ProductPage::settings), ProductPage(ProductPage::history)}) {
        ReplacementFixture fixture;
        fixture.session->setPage(page);
        fixture.replace();
        EXPECT_EQ(fixture.session->page(), page);
    }
}

// The factory runs after the old driver has been let go. When it throws, the caller gets its
// sentence, and the session is left with the placeholder instead of the old driver.
TEST(ProductSessionDriverReplacement, AFailingFactoryLeavesThePlaceholderAndAnEmptyLibrary)
{
    ReplacementFixture fixture;
    fixture.driver->sendEvent(DriverEvent::library({recordingItem(u"old"_s)}));
    // A failed capture does not block the replacement, unlike a paused or starting one. It also
    // gives the session a snapshot that differs from the default, so the reset checked below is
    // visible.
    fixture.driver->sendEvent(snapshotIn(RecordingPhase::failed));

    EXPECT_EQ(replacementRefusal([&] {
        // The return type is spelled out because the body only throws; without it the lambda would
        // return void and not fit a driver factory.
        fixture.session->replaceDriver([]() -> std::shared_ptr<RecordingSessionDriver> {
            throw ProductError(u"The Library folder could not be opened."_s);
        });
    }),
        u"The Library folder could not be opened."_s);

    EXPECT_TRUE(fixture.session->recordings().isEmpty());
    EXPECT_TRUE(fixture.session->pasteReceipts().isEmpty());
    EXPECT_EQ(fixture.session->snapshot(), SessionSnapshot());
    // Starting shows which driver is bound now: the placeholder answers with advice to choose a
    // model, and the old driver receives no start call.
    fixture.session->start();
    // The answer arrives through the event loop, so it has to be waited for.
    EXPECT_TRUE(runUntil([&] { return fixture.session->errorMessage().has_value(); }));
    EXPECT_EQ(fixture.session->errorMessage(), u"Choose an installed local speech model in Settings to start recording."_s);
    EXPECT_EQ(fixture.session->snapshot().phase, RecordingPhase::ready);
    EXPECT_TRUE(fixture.driver->callsOf(Member::start).isEmpty());
}

// A retired driver is polled every 250 ms until it is ready and is prepared once then. The
// fixture's scheduler moves only by advance, which makes the exact millisecond testable.
TEST(ProductSessionDriverReplacement, PreparesARetiredDriverAtTheFirstPollAfterItIsReady)
{
    ReplacementFixture fixture;
    fixture.driver->readyForTermination = false;
    fixture.replace();
    // A whole second covers more than one poll interval, and a driver that is not ready must still
    // not be prepared.
    fixture.scheduler.advance(1s);
    EXPECT_TRUE(fixture.driver->callsOf(Member::prepareForApplicationTermination).isEmpty());
    EXPECT_FALSE(fixture.session->isIdleForApplicationTermination());

    fixture.driver->readyForTermination = true;
    // Ready, but its retirement is still asleep: the ticket keeps the session from being idle.
    EXPECT_FALSE(fixture.session->isIdleForApplicationTermination());
    // The next poll is due 250 ms after the last. At 249 ms nothing has happened yet; one more
    // millisecond wakes the retirement.
    fixture.scheduler.advance(249ms);
    EXPECT_TRUE(fixture.driver->callsOf(Member::prepareForApplicationTermination).isEmpty());
    fixture.scheduler.advance(1ms);
    // The scheduler only wakes the retirement. The preparation then completes in the event loop,
    // and the session is idle once it has.
    EXPECT_TRUE(runUntil([&] { return fixture.session->isIdleForApplicationTermination(); }));
    EXPECT_EQ(fixture.driver->callsOf(Member::prepareForApplicationTermination).size(), 1);

    // Prepared and removed: quitting does not prepare it again.
    ASSERT_TRUE(fixture.session->beginApplicationTermination());
    EXPECT_EQ(preparationOutcome(*fixture.session), std::nullopt);
    EXPECT_EQ(fixture.driver->callsOf(Member::prepareForApplicationTermination).size(), 1);
    // The current driver, by contrast, is prepared for the first time by the quit.
    EXPECT_EQ(fixture.next->callsOf(Member::prepareForApplicationTermination).size(), 1);
}

// A retired driver whose preparation failed is kept and tried again on quitting. If it then
// succeeds, the quit goes on to the current driver; if it fails again, the quit ends there.
TEST(ProductSessionDriverReplacement, PreparesARetiredDriverThatFailedAgainWhenQuitting)
{
    for (const bool failsAgain : {false, true}) {
        SCOPED_TRACE(failsAgain ? "fails again" : "succeeds the second time");
        ReplacementFixture fixture;
        // Set before the replacement, because the retirement makes its first attempt as soon as it
        // gets to run.
        fixture.driver->answer(Member::prepareForApplicationTermination).failure = u"The Library could not be flushed."_s;
        fixture.replace();
        ASSERT_TRUE(settle(*fixture.session));
        EXPECT_EQ(fixture.driver->callsOf(Member::prepareForApplicationTermination).size(), 1);
        // A failure during retirement is not shown to the user. It matters only when the quit
        // finds the driver still unprepared.
        EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);
        if (!failsAgain)
            fixture.driver->answer(Member::prepareForApplicationTermination).failure.reset();

        ASSERT_TRUE(fixture.session->beginApplicationTermination());
        // With failsAgain false, the second call succeeds, there is no refusal and next is
        // prepared once. With failsAgain true, the second call fails, the cleanup sentence is
        // thrown and next has no call.
        EXPECT_EQ(preparationOutcome(*fixture.session), failsAgain ? std::optional(cleanup) : std::nullopt);

        EXPECT_EQ(fixture.driver->callsOf(Member::prepareForApplicationTermination).size(), 2);
        // Success leaves the session in its quitting state, while failure takes it out again, so
        // the app can stay open and a later quit can begin.
        EXPECT_EQ(fixture.session->isPreparingToTerminate(), !failsAgain);
        // The current driver is prepared only when the retired ones were.
        EXPECT_EQ(fixture.next->callsOf(Member::prepareForApplicationTermination).size(), failsAgain ? 0 : 1);
    }
}

// Preparation has to follow a successful beginApplicationTermination. Without it the call is
// refused before the driver is asked anything.
TEST(ProductSessionTermination, PreparesOnlyOnceBegunAndWhileIdle)
{
    RecordingFixture fixture;
    EXPECT_EQ(preparationOutcome(*fixture.session), busy);
    EXPECT_FALSE(fixture.session->isPreparingToTerminate());
    EXPECT_TRUE(fixture.driver->callsOf(Member::prepareForApplicationTermination).isEmpty());

    ASSERT_TRUE(fixture.session->beginApplicationTermination());
    // Beginning does not nest: the second call returns false, and the single cancel below is
    // enough to leave the quitting state.
    EXPECT_FALSE(fixture.session->beginApplicationTermination());
    fixture.session->cancelApplicationTermination();
    EXPECT_FALSE(fixture.session->isPreparingToTerminate());

    ASSERT_TRUE(fixture.session->beginApplicationTermination());
    fixture.driver->answer(Member::prepareForApplicationTermination).failure = u"The Library could not be flushed."_s;
    EXPECT_EQ(preparationOutcome(*fixture.session), cleanup);
    // No cancel was called here; the failed preparation left the quitting state by itself.
    EXPECT_FALSE(fixture.session->isPreparingToTerminate());
}

TEST(ProductSessionTermination, PerformRunsNothingWhilePreparingToQuit)
{
    RecordingFixture fixture;
    ASSERT_TRUE(fixture.session->beginApplicationTermination());
    bool ran = false;

    fixture.session->perform([&ran]() -> QCoro::Task<void> {
        ran = true;
        co_return;
    });
    // Gives an operation that had been queued by mistake the chance to run, so the check of ran
    // means more than that it was too early.
    QCoreApplication::processEvents();

    EXPECT_FALSE(ran);
    EXPECT_EQ(fixture.session->errorMessage(), busy);
    // The refused operation must not be registered either, since it would then count as work in
    // progress.
    EXPECT_TRUE(fixture.session->backgroundWork()->isIdle());
}

TEST(ProductSessionTermination, PerformShowsTheSentenceOfAFailureButNotACancellation)
{
    RecordingFixture fixture;
    fixture.session->perform([]() -> QCoro::Task<void> {
        throw ProductError(u"The recorder could not start."_s);
        // Unreachable, but it makes the lambda a coroutine. Without it the exception would be
        // thrown straight out of the call instead of being carried by the task.
        co_return;
    });
    // The operation counts as background work from the moment perform returns until the event loop
    // has let it finish.
    EXPECT_FALSE(fixture.session->backgroundWork()->isIdle());
    ASSERT_TRUE(settle(*fixture.session));
    EXPECT_EQ(fixture.session->errorMessage(), u"The recorder could not start."_s);

    // Cleared so that a sentence left from the first half cannot pass for one from the
    // cancellation.
    fixture.session->setErrorMessage(std::nullopt);
    fixture.session->perform([]() -> QCoro::Task<void> {
        // A cancellation is an ordinary way to end, so it finishes the work without a sentence for
        // the user.
        throw CancellationError();
        co_return;
    });
    ASSERT_TRUE(settle(*fixture.session));
    EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);
}

TEST(ProductSessionTermination, IsNotIdleWhileAnyOneThingIsInFlight)
{
    struct Case {
        const char *name;
        std::function<void(ReplacementFixture &, FakeModelInstaller &)> prepare;
    };
    const Case cases[] = {
        {"recording", [](ReplacementFixture &fixture, FakeModelInstaller &) {
             fixture.driver->sendEvent(snapshotIn(RecordingPhase::recording));
         }},
        {"finalizing", [](ReplacementFixture &fixture, FakeModelInstaller &) {
             fixture.driver->sendEvent(snapshotIn(RecordingPhase::finalizing));
         }},
        {"account transition", [](ReplacementFixture &fixture, FakeModelInstaller &) {
             fixture.session->setIsAccountTransitioning(true);
         }},
        {"background work", [](ReplacementFixture &fixture, FakeModelInstaller &) {
             // The held pause call keeps its task open, which is what makes the session count as
             // having background work.
             fixture.driver->answer(Member::pause).holds = true;
             fixture.session->pauseResume();
             QCoreApplication::processEvents();
         }},
        {"model install", [](ReplacementFixture &, FakeModelInstaller &installer) { installer.settled = false; }},
        {"current driver", [](ReplacementFixture &fixture, FakeModelInstaller &) {
             fixture.driver->readyForTermination = false;
         }},
        {"retired driver", [](ReplacementFixture &fixture, FakeModelInstaller &) {
             // The first preparation has to fail, because a driver prepared successfully is
             // removed and its readiness would no longer count. Kept after the failure, it blocks
             // idleness as soon as it is not ready.
             fixture.driver->answer(Member::prepareForApplicationTermination).failure = u"Not flushed."_s;
             fixture.replace();
             // A failing ASSERT here returns from this lambda only; the loop below goes on with
             // its checks.
             ASSERT_TRUE(settle(*fixture.session));
             fixture.driver->readyForTermination = false;
         }},
    };
    for (const Case &busyCase : cases) {
        SCOPED_TRACE(busyCase.name);
        ReplacementFixture fixture;
        const auto installer = std::make_shared<FakeModelInstaller>();
        // Takes the place of the fixture's own session so that the test holds the installer and
        // can unsettle it. Driver and scheduler remain the fixture's, so prepare and replace work
        // as before.
        fixture.session = std::make_unique<ProductSession>(ProductSession::Configuration {
            .driver = fixture.driver,
            .isPreview = true,
            .scheduler = &fixture.scheduler,
            .modelInstaller = installer,
        });
        // The starting point must be idle, or the case could pass without its own cause having any
        // effect.
        EXPECT_TRUE(fixture.session->isIdleForApplicationTermination());

        busyCase.prepare(fixture, *installer);

        EXPECT_FALSE(fixture.session->isIdleForApplicationTermination());
        EXPECT_FALSE(fixture.session->beginApplicationTermination());
        EXPECT_FALSE(fixture.session->isPreparingToTerminate());
        // Only the background work case holds this call. Letting it go allows that task to end
        // before the fixture is destroyed.
        fixture.driver->release(Member::pause);
    }
}
