// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingSessionSupport.h"

#include <QuorvantisFoundation/FileError.h>

#include <tests/support/HeldBackgroundWrites.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {
using Member = FakeSessionDriver::Member;

// The session must both return and show this sentence word for word, so a change to its wording in
// the product has to be made here as well.
const QString signInToRecord = u"Sign in to start recording. Local is free and works offline after your first sign-in."_s;
const QString waitForOperation = u"Wait for the current app operation to finish before recording."_s;
const QString recordingBusy = u"Finish recording and wait for current work to complete before updating or quitting."_s;
// Shown when a start gives up waiting for a preferences save. It tells the user to try again,
// because the refused start is not kept for later.
const QString preferencesNotSaved = u"The last settings change is not saved yet: the app's folder is not answering. "
                                    "Start recording again once it answers."_s;

// A recording session over a preferences file.
struct StoredPreferencesFixture {
    // Members are built in the order they are declared, and `recording` takes its store from
    // `stored`, so the two must not be swapped. Destruction runs the other way, which ends the
    // session before the file it was given goes.
    TemporaryPreferences stored {[](ProductPreferences &) {}};
    RecordingFixture recording {stored.store()};
};
}

// Starting is split in two: the session resets its own state inside the call, and the driver is
// called later from the event loop. The checks before `settle` cover the first half, those after
// it the second.
TEST(ProductSessionRecordingControl, StartShowsStartingAtOnceAndStartsTheDriverOnce)
{
    RecordingFixture fixture;
    SessionSnapshot before;
    // The snapshot is filled with leftovers of an earlier capture. A start has to clear the
    // elapsed time, text, delivery flag and status line, but keep the microphone's name, which
    // still holds for the next capture.
    before.phase = RecordingPhase::ready;
    before.elapsed = 12;
    before.liveText = u"earlier"_s;
    before.deliveryConfirmed = true;
    before.microphoneName = u"Desk microphone"_s;
    before.statusDetail = u"whisper-cli failed (exit 134)."_s;
    fixture.driver->sendEvent(DriverEvent::snapshot(before));
    fixture.session->setPage(ProductPage::history);
    fixture.session->setErrorMessage(u"Old problem."_s);
    QList<RecordingPhase> published;
    // Connected after the earlier snapshot was sent, so that the count below holds only what the
    // two starts publish.
    QObject::connect(fixture.session.get(), &ProductSession::snapshotChanged,
        [&published](const SessionSnapshot &snapshot) { published.append(snapshot.phase); });

    EXPECT_EQ(fixture.session->start(), std::nullopt);
    // The second call meets a recorder already in `starting`. It returns no refusal, and the
    // single driver call at the end shows that it did not queue another start.
    EXPECT_EQ(fixture.session->start(), std::nullopt);

    EXPECT_EQ(published.size(), 4);
    EXPECT_EQ(fixture.session->snapshot().phase, RecordingPhase::starting);
    EXPECT_EQ(fixture.session->snapshot().elapsed, 0);
    EXPECT_EQ(fixture.session->snapshot().liveText, QString());
    EXPECT_FALSE(fixture.session->snapshot().deliveryConfirmed);
    EXPECT_EQ(fixture.session->snapshot().microphoneName, u"Desk microphone"_s);
    // The last capture's status line ends with it, as its error does.
    EXPECT_EQ(fixture.session->snapshot().statusDetail, std::nullopt);
    EXPECT_EQ(fixture.session->page(), ProductPage::recorder);
    EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);
    // Nothing reaches the driver before a later turn of the loop.
    EXPECT_EQ(fixture.callsOf(Member::start), 0);
    ASSERT_TRUE(settle(*fixture.session));
    EXPECT_EQ(fixture.callsOf(Member::start), 1);
}

TEST(ProductSessionRecordingControl, StartWithoutARecordingAccountAsksForOneAndLeavesCompactMode)
{
    // `records` decides the expectations below: a start that goes through to the driver, or a
    // refusal with the sign-in sentence.
    struct Case {
        const char *name;
        std::function<void(ProductSession &)> prepare;
        bool records;
    };
    // Works on a copy of the current preferences and changes just the mode, so that the API base
    // stays the one the account is signed in for.
    const auto hosted = [](ProductSession &session) {
        ProductPreferences preferences = session.preferences();
        preferences.mode = TranscriptionMode::hosted;
        session.setPreferences(preferences);
    };
    const Case cases[] = {
        {"signed in", [](ProductSession &) {}, true},
        {"signed out", [](ProductSession &session) { session.setAccount(ProductAccount {.name = u"Local account"_s}); },
         false},
        {"no account id", [](ProductSession &session) {
             // Everything else about this account is as signed in; the empty id alone must be
             // enough to refuse it.
             ProductAccount account = signedInAccount();
             account.id = QString();
             session.setAccount(account);
         },
         false},
        {"signed in for another API base", [](ProductSession &session) {
             // The account stays as it is and the preferences move to another base. A sign-in
             // counts only for the API base it was made with.
             ProductPreferences preferences = session.preferences();
             preferences.apiBase = u"https://elsewhere.example.com/api"_s;
             session.setPreferences(preferences);
         },
         false},
        {"offline profile, local mode", [](ProductSession &session) { session.setAccount(signedInAccount(true)); }, true},
        {"offline profile, hosted mode", [hosted](ProductSession &session) {
             // An offline profile may record in local mode, as the row above shows, but not in
             // hosted mode. Account and mode therefore have to be judged together.
             session.setAccount(signedInAccount(true));
             hosted(session);
         },
         false},
        {"hosted mode", hosted, true},
    };
    for (const Case &startCase : cases) {
        SCOPED_TRACE(startCase.name);
        RecordingFixture fixture;
        startCase.prepare(*fixture.session);
        fixture.session->setCompact(true);
        fixture.session->setPage(ProductPage::library);
        // Going compact was itself reported, so the list is emptied here and holds only what
        // `start` causes.
        fixture.compactChanges.clear();

        const std::optional<QString> refusal = fixture.session->start();
        ASSERT_TRUE(settle(*fixture.session));

        // The returned value and the session's error message must agree: a caller may use the
        // first, while the window shows the second.
        EXPECT_EQ(refusal, startCase.records ? std::nullopt : std::optional(signInToRecord));
        EXPECT_EQ(fixture.session->hasRecordingAccount(), startCase.records);
        EXPECT_EQ(fixture.callsOf(Member::start), startCase.records ? 1 : 0);
        // Holds for both outcomes: a refused start also leaves the library page, since the
        // recorder page is shown either way.
        EXPECT_EQ(fixture.session->page(), ProductPage::recorder);
        if (startCase.records)
            continue;
        EXPECT_EQ(fixture.session->snapshot().phase, RecordingPhase::ready);
        EXPECT_EQ(fixture.session->errorMessage(), signInToRecord);
        // One refused start asks for the account once. Compact mode is left as well, with a single
        // `false` reported.
        EXPECT_EQ(fixture.accountRequests, 1);
        EXPECT_FALSE(fixture.session->isCompact());
        EXPECT_EQ(fixture.compactChanges, QList<bool> {false});
    }
}

TEST(ProductSessionRecordingControl, StartWaitsForOtherWorkAndIgnoresABusyRecorder)
{
    // `message` is both what `start` returns and the error shown. With `std::nullopt` the start is
    // dropped silently, as for a recorder that is already recording or finalizing.
    struct Case {
        const char *name;
        std::function<void(RecordingFixture &)> prepare;
        std::optional<QString> message;
    };
    const Case cases[] = {
        {"preparing to quit", [](RecordingFixture &fixture) { fixture.session->beginApplicationTermination(); },
         waitForOperation},
        {"account transition", [](RecordingFixture &fixture) { fixture.session->setIsAccountTransitioning(true); },
         waitForOperation},
        {"recording", [](RecordingFixture &fixture) { fixture.driver->sendEvent(snapshotIn(RecordingPhase::recording)); },
         std::nullopt},
        {"finalizing", [](RecordingFixture &fixture) { fixture.driver->sendEvent(snapshotIn(RecordingPhase::finalizing)); },
         std::nullopt},
        // The stream's credential could not be read until the user answers the unlock prompt.
        {"hosted, waiting for the keyring",
         [](RecordingFixture &fixture) {
             // Hosted mode has to be set for this refusal: the wait is about the credential of the
             // hosted stream.
             ProductPreferences hosted = fixture.session->preferences();
             hosted.mode = TranscriptionMode::hosted;
             fixture.session->setPreferences(hosted);
             fixture.session->setWaitingForKeyring(true);
         },
         u"Hosted transcription is waiting for the keyring to be unlocked. Unlock it, then start recording again."_s},
        // Refused before the recorder shows `starting`, not only later by the driver.
        {"a capture waits for Retry saving or Discard",
         [](RecordingFixture &fixture) { fixture.driver->unresolvedCapture = true; },
         u"Use Retry saving or Discard capture before starting another recording."_s},
    };
    for (const Case &refused : cases) {
        SCOPED_TRACE(refused.name);
        RecordingFixture fixture;
        refused.prepare(fixture);
        // Read after the preparation, so that the comparison below covers just what `start` does.
        // A refused start must not move the generation on, or controls already offered for the
        // present capture would become stale.
        const quint64 generation = fixture.session->recordingControlGeneration();
        const RecordingPhase phase = fixture.session->snapshot().phase;

        EXPECT_EQ(fixture.session->start(), refused.message);
        // Checked before the loop runs, because a brief change to `starting` that is taken back
        // later would go unseen after `settle`.
        EXPECT_EQ(fixture.session->snapshot().phase, phase);
        ASSERT_TRUE(settle(*fixture.session));

        EXPECT_EQ(fixture.session->errorMessage(), refused.message);
        EXPECT_EQ(fixture.session->recordingControlGeneration(), generation);
        EXPECT_EQ(fixture.callsOf(Member::start), 0);
    }
}

// The sentence depends on two things at once, hosted mode and a capture under way. For example,
// hosted with `ready` shows nothing, and so does local with `recording`.
TEST(ProductSessionRecordingControl, AKeyringWaitDuringAHostedCaptureIsToldUntilItEnds)
{
    const QString captureWaits = u"Hosted transcription of this recording is waiting for the keyring to be unlocked. "
                                 u"Your captured audio stays on this computer."_s;
    struct Case {
        const char *name;
        TranscriptionMode mode;
        RecordingPhase phase;
        std::optional<QString> whileWaiting;
    };
    const Case cases[] = {
        {"hosted, recording", TranscriptionMode::hosted, RecordingPhase::recording, captureWaits},
        {"hosted, finalizing", TranscriptionMode::hosted, RecordingPhase::finalizing, captureWaits},
        {"hosted, no capture", TranscriptionMode::hosted, RecordingPhase::ready, std::nullopt},
        {"local, recording", TranscriptionMode::local, RecordingPhase::recording, std::nullopt},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        RecordingFixture fixture;
        ProductPreferences preferences = fixture.session->preferences();
        preferences.mode = test.mode;
        fixture.session->setPreferences(preferences);
        fixture.driver->sendEvent(snapshotIn(test.phase));

        // The capture is already under way when the wait begins, so the sentence must appear at
        // the moment the flag is set and go when it is cleared, with no further driver event.
        fixture.session->setWaitingForKeyring(true);
        EXPECT_EQ(fixture.session->errorMessage(), test.whileWaiting);
        fixture.session->setWaitingForKeyring(false);
        EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);
    }

    // A sentence that came after it is not taken back with the wait.
    RecordingFixture fixture;
    // Hosted mode and a recording phase are both needed here, so that the wait puts up its own
    // sentence first and the driver's failure then replaces it.
    ProductPreferences hosted = fixture.session->preferences();
    hosted.mode = TranscriptionMode::hosted;
    fixture.session->setPreferences(hosted);
    fixture.driver->sendEvent(snapshotIn(RecordingPhase::recording));
    fixture.session->setWaitingForKeyring(true);
    fixture.driver->sendEvent(DriverEvent::failure(u"The microphone stopped."_s));
    // Ending the wait may remove only the wait's own sentence. Clearing the error without looking
    // at it would lose the microphone failure.
    fixture.session->setWaitingForKeyring(false);
    EXPECT_EQ(fixture.session->errorMessage(), u"The microphone stopped."_s);
}

TEST(ProductSessionRecordingControl, AFailedStartReturnsToReadyWithTheDriversSentence)
{
    RecordingFixture fixture;
    // The answer is prepared before the start, since the fake driver gives it when the call
    // arrives. The session shows `starting` until then and goes back to `ready` on the failure.
    fixture.driver->answer(Member::start).failure = u"The microphone is not available."_s;

    fixture.session->start();
    ASSERT_TRUE(settle(*fixture.session));

    EXPECT_EQ(fixture.session->snapshot().phase, RecordingPhase::ready);
    EXPECT_EQ(fixture.session->errorMessage(), u"The microphone is not available."_s);
}

// Both calls are made in one turn of the loop, before the queued start has reached the driver. The
// discard makes that start obsolete, so the driver sees a discard and no start.
TEST(ProductSessionRecordingControl, ADiscardRightAfterStartKeepsTheStartFromTheDriver)
{
    RecordingFixture fixture;
    QList<RecordingPhase> published;
    QObject::connect(fixture.session.get(), &ProductSession::snapshotChanged,
        [&published](const SessionSnapshot &snapshot) { published.append(snapshot.phase); });

    fixture.session->start();
    fixture.session->discard();
    ASSERT_TRUE(settle(*fixture.session));

    EXPECT_EQ(fixture.callsOf(Member::start), 0);
    EXPECT_EQ(fixture.callsOf(Member::discard), 1);
    // Guards the index in the next check, which would be negative with fewer than two published
    // phases.
    ASSERT_GE(published.size(), 2);
    // Back to ready from `starting` before the discard's own reset.
    EXPECT_EQ(published[published.size() - 2], RecordingPhase::ready);
    EXPECT_EQ(fixture.session->snapshot(), SessionSnapshot());
}

// Here the start has already reached the driver when the discard comes, so it cannot be held back.
// Its late failure must be ignored instead. Holding both answers fixes the order: start called,
// discard called, start fails, discard ends.
TEST(ProductSessionRecordingControl, AStartThatFailsAfterADiscardChangesNothing)
{
    RecordingFixture fixture;
    fixture.driver->answer(Member::start).holds = true;
    fixture.driver->answer(Member::start).failure = u"The microphone is not available."_s;
    fixture.driver->answer(Member::discard).holds = true;
    fixture.session->start();
    // The discard may come only once the driver has the start; sooner, the start would be dropped
    // before it arrived, which is the case tested above.
    ASSERT_TRUE(runUntil([&] { return fixture.driver->heldCalls(Member::start) == 1; }));

    fixture.session->discard();
    ASSERT_TRUE(runUntil([&] { return fixture.driver->heldCalls(Member::discard) == 1; }));
    fixture.driver->release(Member::start);
    // Gives the released failure a chance to arrive while the discard is still held, so that the
    // checks below show it was ignored and not merely late.
    QCoreApplication::processEvents();

    // The phase stays `starting` until the discard is answered. A failure that still counted would
    // have set `ready` and left the microphone sentence.
    EXPECT_EQ(fixture.session->snapshot().phase, RecordingPhase::starting);
    EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);
    fixture.driver->release(Member::discard);
    ASSERT_TRUE(settle(*fixture.session));
    EXPECT_EQ(fixture.session->snapshot(), SessionSnapshot());
}

// A capture can be stopped while it is recording or paused. In the other three phases used here
// the call must leave the phase, the generation and the driver alone.
TEST(ProductSessionRecordingControl, StopActsOnlyOnACapture)
{
    for (const RecordingPhase phase : {RecordingPhase::ready, RecordingPhase::starting, RecordingPhase::finalizing}) {
        RecordingFixture fixture;
        fixture.driver->sendEvent(snapshotIn(phase));
        const quint64 generation = fixture.session->recordingControlGeneration();
        fixture.session->stop();
        ASSERT_TRUE(settle(*fixture.session));
        EXPECT_EQ(fixture.session->snapshot().phase, phase);
        EXPECT_EQ(fixture.session->recordingControlGeneration(), generation);
        EXPECT_EQ(fixture.callsOf(Member::stop), 0);
    }
    for (const RecordingPhase phase : {RecordingPhase::recording, RecordingPhase::paused}) {
        RecordingFixture fixture;
        fixture.driver->sendEvent(snapshotIn(phase));
        fixture.session->stop();
        // Checked before `settle`: the phase moves to `finalizing` within the call, ahead of the
        // driver's answer.
        EXPECT_EQ(fixture.session->snapshot().phase, RecordingPhase::finalizing);
        ASSERT_TRUE(settle(*fixture.session));
        EXPECT_EQ(fixture.callsOf(Member::stop), 1);
    }
}

TEST(ProductSessionRecordingControl, AFailedStopRestoresTheCaptureAndLeavesCompactMode)
{
    RecordingFixture fixture;
    SessionSnapshot paused;
    // A paused capture with seven seconds shows that the whole former snapshot comes back.
    // Restoring a fixed `recording` phase, or a snapshot with zero elapsed time, would fail the
    // comparison below.
    paused.phase = RecordingPhase::paused;
    paused.elapsed = 7;
    fixture.driver->sendEvent(DriverEvent::snapshot(paused));
    fixture.session->setCompact(true);
    fixture.compactChanges.clear();
    fixture.driver->answer(Member::stop).failure = u"The recording could not be stopped."_s;

    fixture.session->stop();
    ASSERT_TRUE(settle(*fixture.session));

    EXPECT_EQ(fixture.session->snapshot(), paused);
    // The window leaves compact mode when the stop fails, and this is reported once.
    EXPECT_EQ(fixture.compactChanges, QList<bool> {false});
    EXPECT_EQ(fixture.session->errorMessage(), u"The recording could not be stopped."_s);
}

// A discard can carry the generation that was current when it was offered to the user. The session
// compares it with the present one and ignores the call if they differ, so an old confirmation
// cannot throw away a capture that has since been stopped.
TEST(ProductSessionRecordingControl, ADiscardTaggedBeforeAStopIsIgnored)
{
    RecordingFixture fixture;
    fixture.driver->sendEvent(snapshotIn(RecordingPhase::recording));
    const quint64 offered = fixture.session->recordingControlGeneration();
    // Stopping moves the generation on, so `offered` no longer matches in the next call.
    fixture.session->stop();
    fixture.session->discard(offered);
    ASSERT_TRUE(settle(*fixture.session));
    EXPECT_EQ(fixture.callsOf(Member::discard), 0);

    // The same request with the current generation goes through, which shows that the stale tag
    // was the reason for the first one being ignored.
    fixture.session->discard(fixture.session->recordingControlGeneration());
    ASSERT_TRUE(settle(*fixture.session));
    EXPECT_EQ(fixture.callsOf(Member::discard), 1);
}

TEST(ProductSessionRecordingControl, ASuccessfulDiscardResetsTheRecorderAndLeavesCompactMode)
{
    RecordingFixture fixture;
    fixture.driver->sendEvent(snapshotIn(RecordingPhase::recording));
    fixture.session->setCompact(true);
    fixture.compactChanges.clear();

    fixture.session->discard();
    ASSERT_TRUE(settle(*fixture.session));

    EXPECT_EQ(fixture.session->snapshot(), SessionSnapshot());
    EXPECT_EQ(fixture.compactChanges, QList<bool> {false});

    // A second discard now fails. Its sentence is shown, and the list still has the one entry left
    // by the first discard, so no further compact change is reported.
    fixture.driver->answer(Member::discard).failure = u"The capture could not be discarded."_s;
    fixture.session->discard();
    ASSERT_TRUE(settle(*fixture.session));
    EXPECT_EQ(fixture.session->errorMessage(), u"The capture could not be discarded."_s);
    EXPECT_EQ(fixture.compactChanges, QList<bool> {false});
}

// One control serves both directions: the session picks pause or resume from the phase it finds
// when the queued work runs.
TEST(ProductSessionRecordingControl, PauseResumeFollowsThePhaseWhenItRuns)
{
    RecordingFixture fixture;
    fixture.driver->sendEvent(snapshotIn(RecordingPhase::recording));
    fixture.session->pauseResume();
    // Lets the first request run while the phase is still `recording`. Were the paused snapshot
    // sent before that, the first request would find the wrong phase and resume.
    ASSERT_TRUE(settle(*fixture.session));
    fixture.driver->sendEvent(snapshotIn(RecordingPhase::paused));
    fixture.session->pauseResume();
    ASSERT_TRUE(settle(*fixture.session));

    EXPECT_EQ(fixture.callsOf(Member::pause), 1);
    EXPECT_EQ(fixture.callsOf(Member::resume), 1);
}

TEST(ProductSessionRecordingControl, ResolvesAnUnresolvedCaptureOnlyWhileTheDriverHoldsOne)
{
    // `member` is the driver call the row expects, or expects not to happen when `unresolved` is
    // false. `notice` and `error` are what the session shows afterwards.
    struct Case {
        const char *name;
        bool discard;
        bool unresolved;
        std::optional<QString> failure;
        Member member;
        std::optional<QString> notice;
        std::optional<QString> error;
    };
    const Case cases[] = {
        {"retry saving", false, true, std::nullopt, Member::retryCaptureSaving, u"Audio saved in Library."_s, std::nullopt},
        {"discard", true, true, std::nullopt, Member::discardCaptureRecovery,
         u"Capture discarded. Saved Library audio remains."_s, std::nullopt},
        {"nothing left to resolve", false, false, std::nullopt, Member::retryCaptureSaving, std::nullopt, std::nullopt},
        {"retry fails", false, true, u"The audio could not be saved."_s, Member::retryCaptureSaving, std::nullopt,
         u"The audio could not be saved."_s},
    };
    for (const Case &resolution : cases) {
        SCOPED_TRACE(resolution.name);
        RecordingFixture fixture;
        fixture.driver->unresolvedCapture = resolution.unresolved;
        fixture.driver->answer(resolution.member).failure = resolution.failure;
        // An earlier error is put up first, so that clearing it, replacing it and leaving it alone
        // can be told apart.
        fixture.session->setErrorMessage(u"The capture could not be saved."_s);
        const quint64 generation = fixture.session->recordingControlGeneration();

        fixture.session->resolveCaptureRecovery(resolution.discard, generation);
        ASSERT_TRUE(settle(*fixture.session));

        EXPECT_EQ(fixture.callsOf(resolution.member), resolution.unresolved ? 1 : 0);
        EXPECT_EQ(fixture.session->notice(), resolution.notice);
        // Success clears the old error and shows a notice. A failed retry replaces it with the
        // driver's sentence. With nothing left to resolve it stays, because `error` is then empty
        // and `value_or` falls back to the sentence set above.
        EXPECT_EQ(fixture.session->errorMessage(),
            resolution.notice ? std::optional<QString>() : resolution.error.value_or(u"The capture could not be saved."_s));
        // Resolving an earlier capture does not count as a new recording control, so the
        // generation stays where it was.
        EXPECT_EQ(fixture.session->recordingControlGeneration(), generation);
    }
}

TEST(ProductSessionRecordingControl, ResolvingIsRefusedWhileBusyAndIgnoredWhenStale)
{
    RecordingFixture fixture;
    fixture.driver->unresolvedCapture = true;
    // One above the present generation can never match, so the call is ignored without a message,
    // although the driver does hold an unresolved capture.
    fixture.session->resolveCaptureRecovery(false, fixture.session->recordingControlGeneration() + 1);
    EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);

    fixture.driver->sendEvent(snapshotIn(RecordingPhase::finalizing));
    // The generation is read after the phase change, so the tag is current and the refusal comes
    // from the busy recorder alone.
    fixture.session->resolveCaptureRecovery(false, fixture.session->recordingControlGeneration());
    EXPECT_EQ(fixture.session->errorMessage(), recordingBusy);
    ASSERT_TRUE(settle(*fixture.session));
    EXPECT_EQ(fixture.callsOf(Member::retryCaptureSaving), 0);
}

TEST(ProductSessionRecordingControl, CompactModeAndNavigation)
{
    RecordingFixture fixture;
    fixture.session->setCompact(true);
    // Setting the same value again is reported again: the list holds `true` twice, not once.
    fixture.session->setCompact(true);
    EXPECT_EQ(fixture.compactChanges, (QList<bool> {true, true}));

    // The profile is presented before each step, since both opening the settings and toggling the
    // sidebar are expected to close it.
    fixture.session->setProfilePresented(true);
    fixture.session->openSettings(SettingsPage::account);
    EXPECT_EQ(fixture.session->settingsPage(), SettingsPage::account);
    EXPECT_EQ(fixture.session->page(), ProductPage::settings);
    EXPECT_FALSE(fixture.session->profilePresented());

    fixture.session->setProfilePresented(true);
    fixture.session->toggleSidebar();
    EXPECT_FALSE(fixture.session->isSidebarVisible());
    EXPECT_FALSE(fixture.session->profilePresented());
    fixture.session->toggleSidebar();
    EXPECT_TRUE(fixture.session->isSidebarVisible());
}

// A start asked while a change of transcription mode is still being saved waits for it: the
// capture records in the mode published by then (the old one when the save failed), and the
// change's publication, which cuts off the old context's work, does not cut the start off: its
// driver's answer still counts.
TEST(ProductSessionRecordingControl, AStartWaitsForAPreferencesChangeStillBeingSaved)
{
    // `recordsIn` is the mode the driver must be given, and `cancellations` counts how often the
    // old context's work is cut off: once for a published change, not at all for a failed save.
    struct Case {
        const char *name;
        bool saveFails;
        TranscriptionMode recordsIn;
        int cancellations;
    };
    const Case cases[] = {
        {"saved", false, TranscriptionMode::hosted, 1},
        {"save failed", true, TranscriptionMode::local, 0},
    };
    for (const Case &tried : cases) {
        SCOPED_TRACE(tried.name);
        StoredPreferencesFixture arranged;
        RecordingFixture &fixture = arranged.recording;
        ProductSession &session = *fixture.session;
        ProductPreferences hosted = session.preferences();
        hosted.mode = TranscriptionMode::hosted;
        // The start is held and then fails. That failure reaching the session at the end is the
        // proof that the start was not cut off along with the old context.
        fixture.driver->answer(Member::start) = {.holds = true, .failure = u"The microphone is busy."_s};
        // Empty until the driver's start is called, so a start that never came cannot pass for one
        // with zero cancellations.
        std::optional<int> cancellationsAtStart;
        fixture.driver->whenCalled = [&fixture, &cancellationsAtStart](const FakeSessionDriver::Call &call) {
            if (call.member == Member::start)
                cancellationsAtStart = fixture.driver->backgroundWorkCancellations;
        };

        // Must be in place before the change is applied, or the save could finish before the start
        // is asked for.
        HeldBackgroundWrites held;
        QCoro::Task<void> applying = session.applyPreferences(hosted);
        if (tried.saveFails) {
            // A folder now stands where the preferences file was, so the save fails once it is let
            // go. This has to happen while the write is held.
            const QString path = arranged.stored.store()->filePath();
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_TRUE(QDir().mkdir(path));
        }
        // Counted just before the start, so that one more pending timer shows the start has begun
        // to wait.
        const std::size_t timers = fixture.scheduler.pendingTimers();
        EXPECT_EQ(session.start(), std::nullopt);
        // The start waits, with its limit set.
        ASSERT_TRUE(runUntil([&fixture, timers] { return fixture.scheduler.pendingTimers() > timers; }));
        EXPECT_EQ(fixture.callsOf(Member::start), 0);
        held.release();

        if (tried.saveFails)
            EXPECT_THROW(waitForTask(std::move(applying)), FileError);
        else
            waitForTask(std::move(applying));
        ASSERT_TRUE(runUntil([&fixture] { return fixture.driver->heldCalls(Member::start) == 1; }));
        EXPECT_EQ(fixture.driver->startPreferences.front().mode, tried.recordsIn);
        // The count at the moment of the start equals the final one. In the saved case it is 1
        // both times, so the cut-off came before the start reached the driver and none followed
        // it.
        EXPECT_EQ(cancellationsAtStart, tried.cancellations);
        EXPECT_EQ(fixture.driver->backgroundWorkCancellations, tried.cancellations);
        EXPECT_EQ(session.snapshot().phase, RecordingPhase::starting);

        ASSERT_TRUE(fixture.driver->release(Member::start));
        ASSERT_TRUE(settle(session));
        EXPECT_EQ(session.errorMessage(), u"The microphone is busy."_s);
        EXPECT_EQ(session.snapshot().phase, RecordingPhase::ready);
    }
}

// A start behind a preferences save that does not end (its folder stopped answering) is refused
// once the wait's limit has passed, saying why; the change is published once it is saved.
TEST(ProductSessionRecordingControl, AStartBehindAPreferencesSaveThatDoesNotEndIsRefusedInTime)
{
    // Only the language changes here, not the mode, so a start waits for that kind of change too.
    StoredPreferencesFixture arranged;
    RecordingFixture &fixture = arranged.recording;
    ProductSession &session = *fixture.session;
    ProductPreferences changed = session.preferences();
    changed.language = u"de"_s;

    HeldBackgroundWrites held;
    QCoro::Task<void> applying = session.applyPreferences(changed);
    const std::size_t timers = fixture.scheduler.pendingTimers();
    EXPECT_EQ(session.start(), std::nullopt);
    // The limit's timer must exist before the clock is moved. Advancing sooner would use up the
    // time before the wait had begun, and the limit would then fall later than expected.
    ASSERT_TRUE(runUntil([&fixture, timers] { return fixture.scheduler.pendingTimers() > timers; }));
    // Stops one millisecond short of the limit, where the start must still be waiting without an
    // error. The next millisecond reaches the limit exactly and brings the refusal.
    fixture.scheduler.advance(session.preferencesSaveWaitLimit - std::chrono::milliseconds(1));
    EXPECT_EQ(session.snapshot().phase, RecordingPhase::starting);
    EXPECT_EQ(session.errorMessage(), std::nullopt);

    fixture.scheduler.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(settle(session));
    EXPECT_EQ(session.errorMessage(), preferencesNotSaved);
    EXPECT_EQ(session.snapshot().phase, RecordingPhase::ready);
    EXPECT_EQ(fixture.callsOf(Member::start), 0);

    // Giving up on the start does not give up on the save: once the write is let go, the changed
    // language is stored and published as usual.
    held.release();
    waitForTask(std::move(applying));
    EXPECT_EQ(session.preferences(), changed);
}
