// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryOperationTestSupport.h"

#include <QuorvantisProduct/model/LibraryRefreshFailure.h>
#include <QuorvantisProduct/model/LibraryRefreshRequestError.h>
#include <QuorvantisProduct/model/ProductError.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
using RefreshState = LibraryRefreshStatus::State;
using RefreshRefusal = LibraryRefreshRequestError::Kind;
using RefreshStage = LibraryRefreshDiagnostic::Stage;
using DiagnosticKind = LibraryRefreshDiagnostic::Kind;

// Shown for classified and unclassified failures alike. The driver's own text, such as "The disk
// is full.", does not reach the user through a failed refresh; the details are kept in the
// diagnostic.
const auto refreshFailed = u"The Library could not be refreshed. Try again."_s;

// An empty result means that a refresh was accepted, either started or joined. The refusal is
// returned as a value so that the tables can compare it.
std::optional<RefreshRefusal> refusalOf(ProductSession &session)
{
    try {
        session.requestLibraryRefresh();
    } catch (const LibraryRefreshRequestError &refusal) {
        return refusal.kind();
    }
    return std::nullopt;
}
}

// While a refresh runs, further calls join it: two refresh() calls and one tracked request lead to
// a single driver call under one operation id.
TEST(ProductSessionLibraryRefresh, OneDriverCallServesEveryRequestWhileItRuns)
{
    LibraryFixture fixture;
    ProductSession &session = *fixture.session;
    fixture.driver->answer(Member::refresh).holds = true;

    session.refresh();
    session.refresh();
    ASSERT_TRUE(fixture.holds(Member::refresh));
    // Joining returns the status of the running refresh and is not refused as busy.
    const LibraryRefreshStatus running = session.requestLibraryRefresh();
    EXPECT_EQ(running.state, RefreshState::running);
    ASSERT_TRUE(running.operationId);
    EXPECT_EQ(running, session.libraryRefresh());
    EXPECT_FALSE(session.backgroundWork()->isIdle());
    // This scope holds a refresh context and nothing else, since no mutation led to the call. The
    // first refresh of a new session is expected to carry generation 0.
    const OperationScope::Context context {.operationId = *running.operationId, .generation = 0};
    EXPECT_EQ(fixture.scopeOf(Member::refresh), OperationScope {.refresh = context});

    fixture.driver->release(Member::refresh);
    EXPECT_TRUE(fixture.workEnds());
    EXPECT_EQ(fixture.driver->callsOf(Member::refresh).size(), 1);
    EXPECT_EQ(session.libraryRefresh(), (LibraryRefreshStatus {.operationId = running.operationId, .state = RefreshState::completed}));
    EXPECT_EQ(session.libraryRefresh().errorCode(), std::nullopt);

    // Once the earlier refresh has ended there is nothing to join, so the next call gets a new id,
    // already visible before the event loop runs.
    fixture.driver->answer(Member::refresh).holds = false;
    session.refresh();
    EXPECT_NE(session.libraryRefresh().operationId, running.operationId);
    EXPECT_TRUE(fixture.workEnds());
}

// The two entry points follow different rules. requestLibraryRefresh() throws busy in every row,
// while refresh() never throws: it starts during a recording or an account restore, and is
// silently skipped during an account transition, while quitting or while a retry is held.
TEST(ProductSessionLibraryRefresh, RefusesOrSkipsWhileOtherWorkExcludesIt)
{
    struct Case {
        const char *name;
        std::function<void(LibraryFixture &)> arrange;
        bool refreshStarts; // what refresh() does in the same situation
        RefreshRefusal refusal;
    };
    const QList<Case> cases {
        {"recording",
            [](LibraryFixture &fixture) {
                fixture.driver->sendEvent(DriverEvent::snapshot(SessionSnapshot {.phase = RecordingPhase::recording}));
            },
            true, RefreshRefusal::busy},
        {"account transition", [](LibraryFixture &fixture) { fixture.session->setIsAccountTransitioning(true); }, false,
            RefreshRefusal::busy},
        {"quitting", [](LibraryFixture &fixture) { ASSERT_TRUE(fixture.session->beginApplicationTermination()); },
            false, RefreshRefusal::busy},
        {"account restore", [](LibraryFixture &fixture) { fixture.beginRestore(); }, true, RefreshRefusal::busy},
        {"retry held",
            [](LibraryFixture &fixture) {
                fixture.driver->answer(Member::retranscribe).holds = true;
                fixture.session->requestTranscriptionRetry(u"a"_s, TranscriptionRetryIntent::retranscribe);
            },
            false, RefreshRefusal::busy},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LibraryFixture fixture;
        testCase.arrange(fixture);
        // Taken after the arrangement, so the comparison isolates the effect of the refused
        // request.
        const LibraryRefreshStatus before = fixture.session->libraryRefresh();

        EXPECT_EQ(refusalOf(*fixture.session), testCase.refusal);
        EXPECT_EQ(fixture.session->libraryRefresh(), before);
        fixture.session->refresh();
        // Read straight after the call, because a refresh that starts is published as running at
        // once.
        EXPECT_EQ(fixture.session->libraryRefresh().state == RefreshState::running, testCase.refreshStarts);
        // The row may not have reached its driver call yet, as nothing has run the event loop.
        // Turning holds off covers a call still to come, and release() covers one already waiting;
        // without both, the work might never end.
        fixture.driver->answer(Member::retranscribe).holds = false;
        fixture.driver->release(Member::retranscribe);
        // Called in every row, although only one of them began a restore.
        fixture.endRestore();
        EXPECT_TRUE(fixture.workEnds());
    }
}

// Hosted mode without a signed-in account and a session on the placeholder each have their own
// refusal, distinct from busy. The refused request leaves the default status in place.
TEST(ProductSessionLibraryRefresh, AsksForAHostedAccountAndARealDriver)
{
    TemporaryPreferences hosted(inHostedMode);
    LibraryFixture hostedFixture({}, hosted.store());
    EXPECT_EQ(refusalOf(*hostedFixture.session), RefreshRefusal::notSignedIn);

    PlaceholderFixture placeholder;
    EXPECT_EQ(refusalOf(placeholder.session), RefreshRefusal::unavailable);
    EXPECT_EQ(placeholder.session.libraryRefresh(), LibraryRefreshStatus());
}

// A classified failure passes its diagnostic through unchanged, and any other exception is
// recorded as unknown in both stage and kind. A cancellation is not treated as a failure: it has
// an error code but neither a diagnostic nor a sentence for the user.
TEST(ProductSessionLibraryRefresh, PublishesHowTheDriverCallEnded)
{
    // 503 is the HTTP status for an unavailable service. The same object is thrown and later
    // expected, so a change to any of its parts would show.
    const LibraryRefreshDiagnostic unavailable(RefreshStage::recordingsFetch, DiagnosticKind::http, 503);
    struct Case {
        const char *name;
        std::exception_ptr error;
        RefreshState state;
        std::optional<LibraryRefreshDiagnostic> diagnostic;
        std::optional<QString> errorCode;
        std::optional<QString> message;
    };
    const QList<Case> cases {
        {"returns", {}, RefreshState::completed, std::nullopt, std::nullopt, std::nullopt},
        {"classified failure", std::make_exception_ptr(LibraryRefreshFailure(unavailable)), RefreshState::failed, unavailable,
            u"refresh_failed"_s, refreshFailed},
        {"other failure", std::make_exception_ptr(ProductError(u"The disk is full."_s)), RefreshState::failed,
            LibraryRefreshDiagnostic(RefreshStage::unknown, DiagnosticKind::unknown), u"refresh_failed"_s, refreshFailed},
        {"cancelled load", std::make_exception_ptr(CancellationError()), RefreshState::cancelled, std::nullopt,
            u"refresh_cancelled"_s, std::nullopt},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LibraryFixture fixture;
        fixture.driver->answer(Member::refresh).error = testCase.error;

        const LibraryRefreshStatus started = fixture.session->requestLibraryRefresh();
        EXPECT_TRUE(fixture.workEnds());

        const LibraryRefreshStatus &ended = fixture.session->libraryRefresh();
        EXPECT_EQ(ended, (LibraryRefreshStatus {.operationId = started.operationId, .state = testCase.state,
                             .diagnostic = testCase.diagnostic}));
        // The code is worked out from the status and not stored in it: failed gives
        // refresh_failed, cancelled gives refresh_cancelled and completed gives none.
        EXPECT_EQ(ended.errorCode(), testCase.errorCode);
        EXPECT_EQ(fixture.session->errorMessage(), testCase.message);
    }
}

// The session recognises its own refresh sentences by their text. Here they are set directly,
// without any refresh having failed, and are still cleared. Changing the wording in one place only
// would therefore leave an old message standing.
TEST(ProductSessionLibraryRefresh, ARefreshThatGoesThroughClearsOnlyTheFailureOfAnEarlierOne)
{
    struct Case {
        const char *name;
        QString shown;
        std::optional<QString> afterSuccess;
    };
    const QList<Case> cases {
        {"failed refresh", refreshFailed, std::nullopt},
        {"timed-out refresh", u"The Library refresh timed out. Try again."_s, std::nullopt},
        {"another problem", u"The disk is full."_s, u"The disk is full."_s},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LibraryFixture fixture;
        fixture.session->setErrorMessage(testCase.shown);
        fixture.session->requestLibraryRefresh();
        EXPECT_TRUE(fixture.workEnds());
        EXPECT_EQ(fixture.session->errorMessage(), testCase.afterSuccess);
    }
}

// A resolved event clears the error line only if the line still shows exactly that sentence. This
// keeps a late event from removing a different problem reported since.
TEST(ProductSessionLibraryRefresh, AResolvedDriverProblemTakesItsOwnSentenceAwayOnly)
{
    const auto waiting = u"Saved on this computer. Hosted changes are waiting to sync; reopen the library to retry."_s;
    LibraryFixture fixture;
    ProductSession &session = *fixture.session;
    fixture.driver->sendEvent(DriverEvent::failure(waiting));
    ASSERT_EQ(session.errorMessage(), waiting);
    fixture.driver->sendEvent(DriverEvent::resolved(u"Another sentence."_s));
    EXPECT_EQ(session.errorMessage(), waiting);
    fixture.driver->sendEvent(DriverEvent::resolved(waiting));
    EXPECT_EQ(session.errorMessage(), std::nullopt);

    // A newer problem has taken over the line, so resolving the earlier one must leave it alone.
    session.setErrorMessage(u"The disk is full."_s);
    fixture.driver->sendEvent(DriverEvent::resolved(waiting));
    EXPECT_EQ(session.errorMessage(), u"The disk is full."_s);
}

// The deadline is checked from both sides: the refresh is still running after 119 seconds and has
// failed one second later, at 120.
TEST(ProductSessionLibraryRefresh, ADriverThatNeverReturnsFailsAtTheDeadline)
{
    LibraryFixture fixture;
    ProductSession &session = *fixture.session;
    fixture.driver->answer(Member::refresh).holds = true;
    // Makes the driver ignore its cancelled token, so the call outlasts the deadline.
    fixture.driver->answer(Member::refresh).honoursCancellation = false;

    const LibraryRefreshStatus started = session.requestLibraryRefresh();
    ASSERT_TRUE(fixture.holds(Member::refresh));
    fixture.pass(119s);
    EXPECT_EQ(session.libraryRefresh().state, RefreshState::running);
    fixture.scheduler.advance(1s);

    const LibraryRefreshStatus timedOut {.operationId = started.operationId, .state = RefreshState::failed,
        .diagnostic = LibraryRefreshDiagnostic(RefreshStage::unknown, DiagnosticKind::timeout)};
    EXPECT_EQ(session.libraryRefresh(), timedOut);
    EXPECT_EQ(session.libraryRefresh().errorCode(), u"refresh_failed"_s);
    EXPECT_EQ(session.errorMessage(), u"The Library refresh timed out. Try again."_s);
    EXPECT_TRUE(fixture.driver->callsOf(Member::refresh).first().cancellation.isCancelled());
    // The status has ended but the driver call has not, and background work follows the call.
    EXPECT_FALSE(session.backgroundWork()->isIdle());

    // Emptied so that a sentence written by the late return would be noticed.
    session.setErrorMessage(std::nullopt);
    // An empty list under the scope of the timed-out refresh. It must be dropped, which is why one
    // recording is still there at the end.
    fixture.driver->sendEvent(DriverEvent::library({}, fixture.scopeOf(Member::refresh)));
    fixture.driver->release(Member::refresh);
    EXPECT_TRUE(fixture.workEnds());
    EXPECT_EQ(session.libraryRefresh(), timedOut);
    EXPECT_EQ(session.errorMessage(), std::nullopt);
    EXPECT_EQ(session.recordings().size(), 1);
}

// A running refresh can be cancelled directly or by an account transition, with the same result.
// The status changes at once and keeps the id of the refresh it belongs to.
TEST(ProductSessionLibraryRefresh, InvalidationCancelsTheRunningRefreshUnderItsOwnId)
{
    for (const bool byAccountTransition : {false, true}) {
        SCOPED_TRACE(byAccountTransition ? "account transition" : "invalidation");
        LibraryFixture fixture;
        ProductSession &session = *fixture.session;
        fixture.driver->answer(Member::refresh).holds = true;

        const LibraryRefreshStatus started = session.requestLibraryRefresh();
        ASSERT_TRUE(fixture.holds(Member::refresh));
        if (byAccountTransition)
            session.setIsAccountTransitioning(true);
        else
            session.invalidateLibraryRefresh();

        EXPECT_EQ(session.libraryRefresh(), (LibraryRefreshStatus {.operationId = started.operationId, .state = RefreshState::cancelled}));
        EXPECT_EQ(session.errorMessage(), std::nullopt);
        // The held call is never released here. It ends because this driver honours cancellation.
        EXPECT_TRUE(fixture.workEnds());
        EXPECT_EQ(session.libraryRefresh().state, RefreshState::cancelled);
        // Needed after a transition, since refresh() is skipped while one is on.
        session.setIsAccountTransitioning(false);

        fixture.driver->answer(Member::refresh).holds = false;
        session.refresh();
        EXPECT_NE(session.libraryRefresh().operationId, started.operationId);
        EXPECT_TRUE(fixture.workEnds());
        EXPECT_EQ(session.libraryRefresh().state, RefreshState::completed);
    }
}
