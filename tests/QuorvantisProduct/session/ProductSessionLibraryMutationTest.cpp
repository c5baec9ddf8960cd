// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/support/FakeAudioPlayer.h>
#include <tests/support/ReadyTask.h>
#include "LibraryOperationTestSupport.h"

#include <QuorvantisProduct/model/LibraryMutationRequestError.h>
#include <QuorvantisProduct/model/ProductError.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
using MutationKind = LibraryMutationStatus::Kind;
using MutationState = LibraryMutationStatus::State;
using WriteState = LibraryMutationStatus::WriteState;
using MutationRefusal = LibraryMutationRequestError::Kind;

// Expected for either exception a driver rename can throw in the outcome table below. A tracked
// request replaces the driver's own text with this sentence, because the write had begun and its
// effect is unknown.
const auto incomplete = u"The recording operation did not complete. Its changes may already have been applied. Check "
                        u"the Library before trying again."_s;

// Turns the thrown refusal into a value that a table row can compare. An empty result means the
// request was accepted and work has started, so the caller still has to let it end. The default
// title is a valid one, so a rename that is refused without naming a title was refused for some
// other reason. Exceptions of another type pass through and fail the test.
std::optional<MutationRefusal> refusalOf(ProductSession &session, MutationKind kind, const QString &id,
    const std::optional<QString> &title = u"Title"_s)
{
    try {
        session.requestLibraryMutation(kind, id, title);
    } catch (const LibraryMutationRequestError &refusal) {
        return refusal.kind();
    }
    return std::nullopt;
}

// Sets the id alone. That is enough here, because the history tests compare receipts by id.
PasteReceipt receipt(const QString &id)
{
    PasteReceipt receipt;
    receipt.id = id;
    return receipt;
}

// Keeps the order of the list, so comparing the result checks the sequence as well as the members.
QStringList idsOf(const QList<PasteReceipt> &receipts)
{
    QStringList ids;
    for (const PasteReceipt &receipt : receipts)
        ids.append(receipt.id);
    return ids;
}
}

// The title is trimmed before it is judged, and the limit counts QString units: 200 pass and 201
// are refused. A title that is missing, or empty once trimmed, is refused with the same kind as
// one that is too long.
TEST(ProductSessionLibraryMutation, ATrackedRenameSendsTheTrimmedTitleWithinTwoHundredUnits)
{
    struct Case {
        const char *name;
        std::optional<QString> title;
        std::optional<QString> sent; // none: refused as an invalid title
    };
    // The last row needs more than QString::trimmed(), which removes U+3000 but leaves U+FEFF,
    // since QChar does not class the byte-order mark as a space.
    const QList<Case> cases {
        {"spaces only", u"   "_s, std::nullopt},
        {"no title", std::nullopt, std::nullopt},
        {"200 units", QString(200, u'x'), QString(200, u'x')},
        {"201 units", QString(201, u'x'), std::nullopt},
        {"ideographic space and byte-order mark", u"\u3000New title\uFEFF"_s, u"New title"_s},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LibraryFixture fixture;
        const std::optional<MutationRefusal> refusal = refusalOf(*fixture.session, MutationKind::rename, u"a"_s, testCase.title);
        // Runs before the driver is inspected, so a call made by a request that should have been
        // refused would have been recorded by then.
        EXPECT_TRUE(fixture.workEnds());
        // A refused title leaves no trace: the published status is still the default one and the
        // driver has not been called.
        if (!testCase.sent) {
            EXPECT_EQ(refusal, MutationRefusal::invalidTitle);
            EXPECT_EQ(fixture.session->libraryMutation(), LibraryMutationStatus());
            EXPECT_TRUE(fixture.driver->calls().isEmpty());
            continue;
        }
        EXPECT_EQ(refusal, std::nullopt);
        // Has to be an ASSERT, because first() on an empty list is invalid.
        ASSERT_EQ(fixture.driver->callsOf(Member::rename).size(), 1);
        EXPECT_EQ(fixture.driver->callsOf(Member::rename).first().arguments, (QStringList {u"a"_s, *testCase.sent}));
    }
}

// rename() is the untracked route. It drops a blank title silently where a tracked request throws,
// accepts 300 units where a tracked request stops at 200, and never touches libraryMutation(). It
// still trims the title and refreshes the Library once after the write.
TEST(ProductSessionLibraryMutation, TheMenuRenameSkipsABlankTitleAndHasNoLengthLimit)
{
    LibraryFixture fixture;
    fixture.session->rename(fixture.session->recordings().first(), u" \n\t"_s);
    EXPECT_TRUE(fixture.workEnds());
    EXPECT_TRUE(fixture.driver->calls().isEmpty());

    const QString longTitle(300, u'y');
    // The padding shows that trimming applies here too: 303 units go in, and the 300 letters reach
    // the driver.
    fixture.session->rename(fixture.session->recordings().first(), u"  "_s + longTitle + u"\n"_s);
    EXPECT_TRUE(fixture.workEnds());
    ASSERT_EQ(fixture.driver->callsOf(Member::rename).size(), 1);
    EXPECT_EQ(fixture.driver->callsOf(Member::rename).first().arguments, (QStringList {u"a"_s, longTitle}));
    EXPECT_EQ(fixture.driver->callsOf(Member::refresh).size(), 1);
    EXPECT_EQ(fixture.session->libraryMutation(), LibraryMutationStatus());
}

// Each row puts a new fixture into one state and then tries both a rename and a delete. Both must
// be refused for the same reason, and neither may alter the published status.
TEST(ProductSessionLibraryMutation, RefusesRequestsThatCannotRunNow)
{
    struct Case {
        const char *name;
        // Takes the whole fixture, because some states are set up through the driver and others
        // through the session.
        std::function<void(LibraryFixture &)> arrange;
        QString id;
        MutationRefusal refusal;
    };
    const auto nothing = [](LibraryFixture &) {};
    const QList<Case> cases {
        {"unknown id", nothing, u"missing"_s, MutationRefusal::notFound},
        {"recording",
            [](LibraryFixture &fixture) {
                // A paused recording still excludes mutations, so the check cannot be limited to
                // the phase in which audio is being captured.
                fixture.driver->sendEvent(DriverEvent::snapshot(SessionSnapshot {.phase = RecordingPhase::paused}));
            },
            u"a"_s, MutationRefusal::busy},
        {"account transition", [](LibraryFixture &fixture) { fixture.session->setIsAccountTransitioning(true); },
            u"a"_s, MutationRefusal::busy},
        {"quitting", [](LibraryFixture &fixture) { ASSERT_TRUE(fixture.session->beginApplicationTermination()); },
            u"a"_s, MutationRefusal::busy},
        {"account restore", [](LibraryFixture &fixture) { fixture.beginRestore(); }, u"a"_s, MutationRefusal::busy},
        {"refresh running",
            [](LibraryFixture &fixture) {
                // Holding the driver call keeps the refresh open while both requests are made.
                fixture.driver->answer(Member::refresh).holds = true;
                fixture.session->refresh();
            },
            u"a"_s, MutationRefusal::busy},
        {"tracked mutation held",
            [](LibraryFixture &fixture) {
                // The first delete stays open, so a second request is refused even though it names
                // the same recording.
                fixture.driver->answer(Member::deleteRecording).holds = true;
                fixture.session->requestLibraryMutation(MutationKind::deleteRecording, u"a"_s, std::nullopt);
            },
            u"a"_s, MutationRefusal::busy},
        {"retry held",
            [](LibraryFixture &fixture) {
                fixture.driver->answer(Member::retranscribe).holds = true;
                fixture.session->requestTranscriptionRetry(u"a"_s, TranscriptionRetryIntent::retranscribe);
            },
            u"a"_s, MutationRefusal::busy},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LibraryFixture fixture;
        testCase.arrange(fixture);
        // Read after the arrangement, not before it: in the row with a held mutation the status is
        // already running, and the refusals must leave that status as it is.
        const LibraryMutationStatus before = fixture.session->libraryMutation();
        for (const MutationKind kind : {MutationKind::rename, MutationKind::deleteRecording})
            EXPECT_EQ(refusalOf(*fixture.session, kind, testCase.id), testCase.refusal);
        EXPECT_EQ(fixture.session->libraryMutation(), before);
    }

    // Declared before the fixture that uses its store, so it is destroyed after it. The recording
    // "a" is present, which rules out notFound as the reason for the refusal.
    TemporaryPreferences hosted(inHostedMode);
    LibraryFixture hostedFixture({savedRecording(u"a"_s, std::nullopt)}, hosted.store());
    EXPECT_EQ(refusalOf(*hostedFixture.session, MutationKind::rename, u"a"_s), MutationRefusal::notSignedIn);
    // A session on the placeholder reports unavailable, whichever recording is named.
    PlaceholderFixture placeholder;
    EXPECT_EQ(refusalOf(placeholder.session, MutationKind::deleteRecording, u"a"_s), MutationRefusal::unavailable);
}

// A request only schedules the write. Between the request and the driver call the recording can
// vanish, so its presence has to be checked again just before the write.
TEST(ProductSessionLibraryMutation, ARecordingGoneBeforeTheWriteCancelsWithoutCallingTheDriver)
{
    LibraryFixture fixture;
    ProductSession &session = *fixture.session;
    const LibraryMutationStatus started = session.requestLibraryMutation(MutationKind::deleteRecording, u"a"_s, std::nullopt);
    EXPECT_EQ(started.state, MutationState::running);
    EXPECT_EQ(started.writeState, WriteState::notStarted);
    // Empties the Library before the event loop has run, while the write is still at notStarted.
    fixture.driver->sendEvent(DriverEvent::library({}));

    EXPECT_TRUE(fixture.workEnds());
    EXPECT_TRUE(fixture.driver->calls().isEmpty());
    // The pair of cancelled and notStarted tells the caller that nothing was changed, and so no
    // error sentence is shown. A cancellation after the write has begun reports unknown instead.
    EXPECT_EQ(session.libraryMutation(),
        (LibraryMutationStatus {.operationId = started.operationId, .kind = MutationKind::deleteRecording, .recordingId = u"a"_s,
            .state = MutationState::cancelled, .writeState = WriteState::notStarted, .errorCode = u"mutation_cancelled"_s}));
    EXPECT_EQ(session.errorMessage(), std::nullopt);
}

// Two things end at different times here. The published status fails at the deadline, while the
// session stays occupied until the driver call really returns, so a second write cannot overlap
// the first.
TEST(ProductSessionLibraryMutation, AHungRenameTimesOutAndKeepsNewRequestsBusyUntilItReturns)
{
    LibraryFixture fixture;
    ProductSession &session = *fixture.session;
    fixture.driver->answer(Member::rename).holds = true;
    // The fake now goes on holding after its token is cancelled, like a driver that is stuck.
    fixture.driver->answer(Member::rename).honoursCancellation = false;

    const LibraryMutationStatus started = session.requestLibraryMutation(MutationKind::rename, u"a"_s, u"New"_s);
    ASSERT_TRUE(fixture.holds(Member::rename));
    // The write state turns to unknown as soon as the driver is called, not only once something
    // has gone wrong.
    EXPECT_EQ(session.libraryMutation().writeState, WriteState::unknown);
    // Reaches the 120-second deadline of the mutation.
    fixture.pass(120s);

    EXPECT_EQ(session.libraryMutation(),
        (LibraryMutationStatus {.operationId = started.operationId, .kind = MutationKind::rename, .recordingId = u"a"_s,
            .state = MutationState::failed, .writeState = WriteState::unknown, .errorCode = u"mutation_timeout"_s}));
    EXPECT_EQ(session.errorMessage(),
        u"The recording operation timed out. Its outcome may be unknown. Check the Library before trying again."_s);
    EXPECT_TRUE(fixture.driver->callsOf(Member::rename).first().cancellation.isCancelled());
    // Still refused although the status already reads failed, because the rename has not returned.
    EXPECT_EQ(refusalOf(session, MutationKind::deleteRecording, u"a"_s), MutationRefusal::busy);

    // The late return must neither replace the timeout result nor start the refresh that normally
    // follows a rename.
    fixture.driver->release(Member::rename);
    EXPECT_TRUE(fixture.workEnds());
    EXPECT_EQ(session.libraryMutation().errorCode, u"mutation_timeout"_s);
    EXPECT_TRUE(fixture.driver->callsOf(Member::refresh).isEmpty());
    // This request is accepted and starts a real delete, which the last line lets finish before
    // the fixture is destroyed.
    EXPECT_EQ(refusalOf(session, MutationKind::deleteRecording, u"a"_s), std::nullopt);
    EXPECT_TRUE(fixture.workEnds());
}

// The two status fields answer different questions. State says how the whole operation ended, and
// writeState says what is known of the write. If the rename throws, the write is unknown; if only
// the refresh after it throws, the write is completed although the operation failed.
TEST(ProductSessionLibraryMutation, EndsAsTheWriteAndTheRefreshAfterItEnded)
{
    struct Case {
        const char *name;
        std::optional<Member> failing;
        // An exception_ptr lets rows carry different exception types, and an empty one makes the
        // call succeed.
        std::exception_ptr error;
        MutationState state;
        WriteState writeState;
        std::optional<QString> errorCode;
        std::optional<QString> message;
    };
    const QList<Case> cases {
        {"renamed and refreshed", std::nullopt, {}, MutationState::completed, WriteState::completed, std::nullopt, std::nullopt},
        {"rename fails", Member::rename, std::make_exception_ptr(ProductError(u"The disk is full."_s)), MutationState::failed,
            WriteState::unknown, u"mutation_failed"_s, incomplete},
        {"rename cancelled by the driver", Member::rename, std::make_exception_ptr(CancellationError()),
            MutationState::cancelled, WriteState::unknown, u"mutation_cancelled"_s, incomplete},
        {"refresh fails", Member::refresh, std::make_exception_ptr(ProductError(u"Offline."_s)), MutationState::failed,
            WriteState::completed, u"mutation_refresh_failed"_s,
            u"The recording was renamed, but the Library could not be refreshed. Check the Library before changing it "
            u"again."_s},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LibraryFixture fixture;
        if (testCase.failing)
            fixture.driver->answer(*testCase.failing).error = testCase.error;

        const LibraryMutationStatus started = fixture.session->requestLibraryMutation(MutationKind::rename, u"a"_s, u"New"_s);
        EXPECT_TRUE(fixture.workEnds());

        EXPECT_EQ(fixture.session->libraryMutation(),
            (LibraryMutationStatus {.operationId = started.operationId, .kind = MutationKind::rename, .recordingId = u"a"_s,
                .state = testCase.state, .writeState = testCase.writeState, .errorCode = testCase.errorCode}));
        EXPECT_EQ(fixture.session->errorMessage(), testCase.message);

        // The next refresh that goes through answers a rename whose refresh failed; the other
        // sentences stay until the user acts on them.
        fixture.driver->answer(Member::refresh).error = {};
        // Runs in every row, including the one that succeeded, to show which sentences a later
        // successful refresh removes.
        fixture.session->requestLibraryRefresh();
        EXPECT_TRUE(fixture.workEnds());
        EXPECT_EQ(fixture.session->libraryRefresh().state, LibraryRefreshStatus::State::completed);
        // An empty failing never equals Member::refresh, so the first row takes the second branch,
        // where its message is empty as well.
        EXPECT_EQ(fixture.session->errorMessage(), testCase.failing == Member::refresh ? std::nullopt : testCase.message);
    }
}

// Deleting a recording must also release what the session still has open for it. The page falls
// back to the Library and the player is stopped.
TEST(ProductSessionLibraryMutation, ATrackedDeleteLeavesTheTranscriptPageAndStopsItsPlayback)
{
    // The second recording shows that only "a" is removed and the list is not simply emptied.
    LibraryFixture fixture({savedRecording(u"a"_s, RecordingTranscriptionState::complete),
        savedRecording(u"b"_s, RecordingTranscriptionState::complete)});
    ProductSession &session = *fixture.session;
    const auto player = std::make_shared<FakeAudioPlayer>(5);
    fixture.driver->answer(Member::playbackURL).playbackURL = QUrl::fromLocalFile(u"/recordings/a.wav"_s);
    // The test keeps its own reference to the player, so it can still read the stopped flag after
    // the session has let go of it.
    session.makeAudioPlayer = [&player](const QUrl &) { return readyTask<std::shared_ptr<ProductAudioPlayer>>(player); };
    session.setPage(ProductPage::transcriptOf(u"a"_s));
    session.togglePlayback(session.recordings().first());
    // Playback starts asynchronously. Without this wait the delete could run before there was
    // anything to stop.
    ASSERT_TRUE(runUntil([&] { return session.playbackID() == u"a"_s; }));

    session.requestLibraryMutation(MutationKind::deleteRecording, u"a"_s, std::nullopt);
    EXPECT_TRUE(fixture.workEnds());

    EXPECT_EQ(session.libraryMutation().state, MutationState::completed);
    EXPECT_EQ(session.libraryMutation().writeState, WriteState::completed);
    EXPECT_EQ(session.libraryMutation().errorCode, std::nullopt);
    EXPECT_EQ(idsOf(session.recordings()), QStringList {u"b"_s});
    EXPECT_EQ(session.page(), ProductPage::library);
    EXPECT_EQ(session.playbackID(), std::nullopt);
    EXPECT_TRUE(player->stopped);
    // Unlike a rename, a delete takes the item out of the list itself and makes no refresh call.
    EXPECT_TRUE(fixture.driver->callsOf(Member::refresh).isEmpty());
}

// The list changes only after the driver has answered. When clearing fails, both receipts stay and
// the driver's sentence is shown unchanged.
TEST(ProductSessionLibraryMutation, PasteHistoryEditsApplyOnlyWhenTheDriverSucceeds)
{
    struct Case {
        const char *name;
        std::function<void(ProductSession &)> edit;
        std::optional<QString> failure;
        // The ids expected afterwards, in their original order.
        QStringList kept;
    };
    const QList<Case> cases {
        {"clear", [](ProductSession &session) { session.clearHistory(); }, std::nullopt, {}},
        {"clear fails", [](ProductSession &session) { session.clearHistory(); }, u"The history could not be cleared."_s,
            {u"r1"_s, u"r2"_s}},
        {"delete one", [](ProductSession &session) { session.deleteReceipt(receipt(u"r1"_s)); }, std::nullopt,
            {u"r2"_s}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LibraryFixture fixture;
        fixture.driver->sendEvent(DriverEvent::pasteHistory({receipt(u"r1"_s), receipt(u"r2"_s)}));
        // Set in every row; it has no effect on the row that deletes one receipt, where the
        // failure is empty.
        fixture.driver->answer(Member::clearPasteHistory).failure = testCase.failure;

        testCase.edit(*fixture.session);
        EXPECT_TRUE(fixture.workEnds());

        EXPECT_EQ(idsOf(fixture.session->pasteReceipts()), testCase.kept);
        EXPECT_EQ(fixture.session->errorMessage(), testCase.failure);
        EXPECT_EQ(fixture.session->libraryMutation(), LibraryMutationStatus());
    }
}

// Once cancelled, the operation has lost its right to change the session. The driver reports
// success later, yet "a" stays in the list and the status stays cancelled.
TEST(ProductSessionLibraryMutation, AnAccountTransitionCancelsItAndTheLateSuccessChangesNothing)
{
    LibraryFixture fixture;
    ProductSession &session = *fixture.session;
    fixture.driver->answer(Member::deleteRecording).holds = true;
    fixture.driver->answer(Member::deleteRecording).honoursCancellation = false;

    const LibraryMutationStatus started = session.requestLibraryMutation(MutationKind::deleteRecording, u"a"_s, std::nullopt);
    ASSERT_TRUE(fixture.holds(Member::deleteRecording));
    // Entering the transition cancels at once, before the event loop runs, and leaving it again
    // does not revive the operation.
    session.setIsAccountTransitioning(true);
    session.setIsAccountTransitioning(false);
    const LibraryMutationStatus cancelled {.operationId = started.operationId, .kind = MutationKind::deleteRecording,
        .recordingId = u"a"_s, .state = MutationState::cancelled, .writeState = WriteState::unknown,
        .errorCode = u"mutation_cancelled"_s};
    EXPECT_EQ(session.libraryMutation(), cancelled);

    fixture.driver->release(Member::deleteRecording);
    EXPECT_TRUE(fixture.workEnds());
    EXPECT_EQ(session.libraryMutation(), cancelled);
    EXPECT_EQ(idsOf(session.recordings()), QStringList {u"a"_s});
    EXPECT_EQ(session.errorMessage(), std::nullopt);
}

// Untracked operations pass the driver's own sentence to the user, where tracked ones use fixed
// wording. The recording stays listed because the delete failed.
TEST(ProductSessionLibraryMutation, AnUntrackedFailureShowsTheDriversSentence)
{
    LibraryFixture fixture;
    fixture.driver->answer(Member::deleteRecording).failure = u"The recording could not be deleted."_s;
    fixture.session->deleteRecording(fixture.session->recordings().first());
    EXPECT_TRUE(fixture.workEnds());
    EXPECT_EQ(fixture.session->errorMessage(), u"The recording could not be deleted."_s);
    EXPECT_EQ(idsOf(fixture.session->recordings()), QStringList {u"a"_s});

    PlaceholderFixture placeholder;
    // With the placeholder, an untracked rename reports through the error line and does not throw
    // as a tracked request would.
    placeholder.session.rename(recordingItem(u"a"_s), u"New"_s);
    EXPECT_TRUE(runUntil([&] { return placeholder.session.backgroundWork()->isIdle(); }));
    EXPECT_EQ(placeholder.session.errorMessage(), u"The recording is not available."_s);
}
