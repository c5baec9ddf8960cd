// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryOperationTestSupport.h"

#include <QuorvantisProduct/model/LibraryMutationStatus.h>

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace {
// Its id differs from the fixture's own "a", so the list shows whether an event was applied.
const QList<RecordingItem> reloaded {recordingItem(u"reloaded"_s)};
}

// Events may arrive after their refresh has ended. Those of a completed refresh still update the
// list, while those of a cancelled one are dropped.
TEST(ProductSessionOperationScopes, ALibraryEventCountsForARefreshThatCompletedNotForOneCancelled)
{
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "completed");
        LibraryFixture fixture;
        fixture.driver->answer(Member::refresh).holds = true;
        fixture.session->refresh();
        ASSERT_TRUE(fixture.holds(Member::refresh));
        if (cancelled)
            fixture.session->invalidateLibraryRefresh();
        else
            fixture.driver->release(Member::refresh);
        EXPECT_TRUE(fixture.workEnds());

        // Sends the event under the scope recorded with the driver call, as a driver reporting
        // late would.
        fixture.driver->sendEvent(DriverEvent::library(reloaded, fixture.scopeOf(Member::refresh)));
        EXPECT_EQ(idsOf(fixture.session->recordings()), cancelled ? QStringList {u"a"_s} : QStringList {u"reloaded"_s});
    }
}

// A failure event tied to a mutation is kept off the error line, because a tracked mutation
// reports its own outcome.
TEST(ProductSessionOperationScopes, AFailureEventReachesTheErrorLineFromARefreshNotFromAMutation)
{
    for (const bool fromMutation : {false, true}) {
        SCOPED_TRACE(fromMutation ? "mutation" : "refresh");
        LibraryFixture fixture;
        // Sends the event from inside the driver call, while the operation is certainly still
        // running.
        fixture.driver->whenCalled = [&fixture](const FakeSessionDriver::Call &call) {
            fixture.driver->sendEvent(DriverEvent::failure(u"Sync is behind."_s, call.scope));
        };
        // A delete makes no refresh afterwards. A rename would, and the callback would then send a
        // second event with a refresh scope.
        if (fromMutation)
            fixture.session->requestLibraryMutation(LibraryMutationStatus::Kind::deleteRecording, u"a"_s, std::nullopt);
        else
            fixture.session->requestLibraryRefresh();
        EXPECT_TRUE(fixture.workEnds());
        EXPECT_EQ(fixture.session->errorMessage(), fromMutation ? std::nullopt : std::optional(u"Sync is behind."_s));
    }
}

// Unlike a completed refresh, a completed retry no longer has a say: its late snapshot is ignored.
// A snapshot without a scope belongs to no operation and is applied.
TEST(ProductSessionOperationScopes, ASnapshotOfACompletedRetryIsDroppedOneWithoutScopeApplied)
{
    LibraryFixture fixture;
    fixture.session->requestTranscriptionRetry(u"a"_s, TranscriptionRetryIntent::retranscribe);
    EXPECT_TRUE(fixture.workEnds());
    ASSERT_EQ(fixture.session->transcriptionRetry().state, TranscriptionRetryStatus::State::completed);

    const SessionSnapshot finalizing {.phase = RecordingPhase::finalizing};
    fixture.driver->sendEvent(DriverEvent::snapshot(finalizing, fixture.scopeOf(Member::retranscribe)));
    EXPECT_EQ(fixture.session->snapshot().phase, RecordingPhase::ready);
    fixture.driver->sendEvent(DriverEvent::snapshot(finalizing));
    EXPECT_EQ(fixture.session->snapshot().phase, RecordingPhase::finalizing);
}

// The refresh after a tracked rename carries the rename's Context as well as its own, and its
// events count only while both operations do.
TEST(ProductSessionOperationScopes, TheRefreshAfterATrackedRenameMustPassBothScopes)
{
    LibraryFixture fixture;
    ProductSession &session = *fixture.session;
    // Holds only the refresh, so the rename goes through and the test stops between the two driver
    // calls, with both operations open.
    fixture.driver->answer(Member::refresh).holds = true;
    const LibraryMutationStatus renaming = session.requestLibraryMutation(LibraryMutationStatus::Kind::rename, u"a"_s, u"New"_s);
    ASSERT_TRUE(fixture.holds(Member::refresh));

    const OperationScope scope = fixture.scopeOf(Member::refresh);
    // Both contexts must exist before the lines below dereference them.
    ASSERT_TRUE(scope.refresh && scope.mutation);
    EXPECT_EQ(scope.mutation->operationId, renaming.operationId);
    EXPECT_EQ(scope.refresh->operationId, session.libraryRefresh().operationId);
    EXPECT_EQ(fixture.scopeOf(Member::rename), OperationScope {.mutation = scope.mutation});

    fixture.driver->sendEvent(DriverEvent::library(reloaded, scope));
    EXPECT_EQ(idsOf(session.recordings()), QStringList {u"reloaded"_s});
    // Ends the mutation but not the refresh, so that one of the two contexts is still valid.
    session.invalidateLibraryMutation();
    EXPECT_EQ(session.libraryRefresh().state, LibraryRefreshStatus::State::running);
    // The refresh alone would let this empty list through. The cancelled mutation blocks it, and
    // the earlier list stays.
    fixture.driver->sendEvent(DriverEvent::library({}, scope));
    EXPECT_EQ(idsOf(session.recordings()), QStringList {u"reloaded"_s});

    fixture.driver->release(Member::refresh);
    EXPECT_TRUE(fixture.workEnds());
    // The refresh returning normally does not turn the cancelled mutation into a completed one.
    EXPECT_EQ(session.libraryMutation().state, LibraryMutationStatus::State::cancelled);
}

// Each operation holds background work until its driver call has returned, even after it was
// ended from outside.
TEST(ProductSessionOperationScopes, BackgroundWorkLastsUntilEveryDriverCallReturned)
{
    struct Case {
        const char *name;
        Member member;
        std::function<void(ProductSession &)> start;
    };
    const QList<Case> cases {
        {"refresh", Member::refresh, [](ProductSession &session) { session.refresh(); }},
        {"tracked delete", Member::deleteRecording,
            [](ProductSession &session) {
                session.requestLibraryMutation(LibraryMutationStatus::Kind::deleteRecording, u"a"_s, std::nullopt);
            }},
        {"menu rename", Member::rename,
            [](ProductSession &session) { session.rename(session.recordings().first(), u"New"_s); }},
        {"retry", Member::retranscribe,
            [](ProductSession &session) {
                session.requestTranscriptionRetry(u"a"_s, TranscriptionRetryIntent::retranscribe);
            }},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LibraryFixture fixture;
        fixture.driver->answer(testCase.member).holds = true;
        // With cancellation ignored, only release() can end the call, so early idleness would be a
        // fault in the session's own accounting.
        fixture.driver->answer(testCase.member).honoursCancellation = false;
        EXPECT_TRUE(fixture.session->backgroundWork()->isIdle());

        testCase.start(*fixture.session);
        ASSERT_TRUE(fixture.holds(testCase.member));
        fixture.session->setIsAccountTransitioning(true);
        // Lets pending events run first. Checked without this, the work could seem to last only
        // because its early end had not been processed yet.
        QCoreApplication::processEvents();
        EXPECT_FALSE(fixture.session->backgroundWork()->isIdle());

        fixture.driver->release(testCase.member);
        EXPECT_TRUE(fixture.workEnds());
    }
}
