// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/model/LibraryMutationStatus.h>
#include <QuorvantisProduct/model/LibraryRefreshStatus.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/TranscriptionRetryStatus.h>

#include <gtest/gtest.h>

#include <vector>

// The refresh and mutation rules by which the session drops driver events of superseded Library
// operations, and the independent work that neither rule judges.

namespace {

// Runs the refresh and mutation rules over tables of cases and compares their answers with the
// expected ones. A case names an event kind, the Context stamped on it and the published state;
// eventOf, contextOf and stateOf turn these into the real types. Both tables start from the same
// shared cases and add their own failure cases, since failures are where the two rules part. The
// last test takes a scope stamped for both Library operations, runs work through
// withIndependentWork and checks that just the retry Context is left to judge.
const QUuid kOperationId = QUuid::fromString(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
// The current generation given to the rules. It must stay at 5 or more, because the older stamps
// are found by unsigned subtraction: 12 - 1 = 11 and 12 - 5 = 7 would otherwise wrap to huge
// values.
constexpr quint64 kGeneration = 12;

enum class EventKind { library, pasteHistory, failure, snapshot, saved };

// The payloads are empty or fixed, because the cases differ in kind, scope and published state and
// not in content. The scope comes in by value and is moved into the event.
DriverEvent eventOf(EventKind kind, OperationScope scope)
{
    switch (kind) {
    case EventKind::library:
        return DriverEvent::library({}, std::move(scope));
    case EventKind::pasteHistory:
        return DriverEvent::pasteHistory({}, std::move(scope));
    case EventKind::failure:
        return DriverEvent::failure(QStringLiteral("The Library could not be saved."), std::move(scope));
    case EventKind::snapshot:
        return DriverEvent::snapshot(SessionSnapshot {}, std::move(scope));
    case EventKind::saved:
        return DriverEvent::saved(RecordingItem {}, std::move(scope));
    }
    // The switch has no default, so the compiler can warn when a new kind is left out. This line
    // also spares the function a return value for that path.
    Q_UNREACHABLE();
}

// The Context an event is stamped with, against the published operation.
enum class Stamp { current, olderGeneration, otherOperation, none };

// Changes one half of the Context at a time. An older generation keeps the id and carries 11, and
// another operation keeps 12 with a fresh id, so a rule that compared just one half would fail a
// case.
std::optional<OperationScope::Context> contextOf(Stamp stamp)
{
    switch (stamp) {
    case Stamp::current:
        return OperationScope::Context { kOperationId, kGeneration };
    case Stamp::olderGeneration:
        return OperationScope::Context { kOperationId, kGeneration - 1 };
    case Stamp::otherOperation:
        return OperationScope::Context { QUuid::createUuid(), kGeneration };
    case Stamp::none:
        return std::nullopt;
    }
    Q_UNREACHABLE();
}

// The published state, as the name both statuses give it.
enum class Published { idle, running, completed, failed, cancelled };

// A template because each status declares its own State enum. It compiles for any type that has
// these five enumerator names.
template<typename State>
State stateOf(Published published)
{
    switch (published) {
    case Published::idle:
        return State::idle;
    case Published::running:
        return State::running;
    case Published::completed:
        return State::completed;
    case Published::failed:
        return State::failed;
    case Published::cancelled:
        return State::cancelled;
    }
    Q_UNREACHABLE();
}

// The name doubles as the googletest parameter name, so it must be unique within a table and use
// letters, digits and underscores only.
struct RuleCase {
    const char *name;
    EventKind event;
    Stamp stamp;
    Published published;
    bool passes;
};

// googletest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the bytes of the struct.
void PrintTo(const RuleCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

// Cases both rules judge alike, followed by the rule's own.
std::vector<RuleCase> casesOfBothRulesAnd(std::initializer_list<RuleCase> own)
{
    // Stamped library and paste history events pass while their operation runs or has completed,
    // and are dropped once it failed, was cancelled or is idle. Snapshot and saved events pass
    // even with a stale stamp, and so does an event without a stamp.
    std::vector<RuleCase> cases {
        { "libraryWhileRunning", EventKind::library, Stamp::current, Published::running, true },
        { "pasteHistoryWhileRunning", EventKind::pasteHistory, Stamp::current, Published::running, true },
        { "libraryOnceCompleted", EventKind::library, Stamp::current, Published::completed, true },
        { "pasteHistoryOnceCompleted", EventKind::pasteHistory, Stamp::current, Published::completed, true },
        { "libraryOnceFailed", EventKind::library, Stamp::current, Published::failed, false },
        { "pasteHistoryOnceCancelled", EventKind::pasteHistory, Stamp::current, Published::cancelled, false },
        { "libraryWhileIdle", EventKind::library, Stamp::current, Published::idle, false },
        { "libraryOfAnOlderGeneration", EventKind::library, Stamp::olderGeneration, Published::running, false },
        { "libraryOfAnotherOperation", EventKind::library, Stamp::otherOperation, Published::running, false },
        { "snapshotOfAnOlderGeneration", EventKind::snapshot, Stamp::olderGeneration, Published::cancelled, true },
        { "savedOfAnotherOperation", EventKind::saved, Stamp::otherOperation, Published::failed, true },
        { "snapshotWhileIdle", EventKind::snapshot, Stamp::current, Published::idle, true },
        { "unstampedLibrary", EventKind::library, Stamp::none, Published::cancelled, true },
        { "unstampedFailure", EventKind::failure, Stamp::none, Published::failed, true },
    };
    // A case added here must not reuse a shared name, since googletest refuses duplicate parameter
    // names within one instantiation.
    cases.insert(cases.end(), own);
    return cases;
}

// For a refresh, a failure is judged like a library event: it passes while running or completed,
// and is dropped after a cancellation or with generation 11 against 12.
const std::vector<RuleCase> kRefreshCases = casesOfBothRulesAnd({
    { "failureWhileRunning", EventKind::failure, Stamp::current, Published::running, true },
    { "failureOnceCompleted", EventKind::failure, Stamp::current, Published::completed, true },
    { "failureOnceCancelled", EventKind::failure, Stamp::current, Published::cancelled, false },
    { "failureOfAnOlderGeneration", EventKind::failure, Stamp::olderGeneration, Published::running, false },
});

// The session reports a mutation's failure through its status, never as a driver's sentence.
const std::vector<RuleCase> kMutationCases = casesOfBothRulesAnd({
    { "failureWhileRunning", EventKind::failure, Stamp::current, Published::running, false },
    { "failureOnceCompleted", EventKind::failure, Stamp::current, Published::completed, false },
});

// Gives tests readable names, such as
// LibraryRefreshStatus/RefreshRule.KeepsOnlyTheLibraryEventsOfTheCurrentRefresh/libraryWhileRunning,
// in place of a running index.
std::string nameOf(const testing::TestParamInfo<RuleCase> &info)
{
    return info.param.name;
}

// Another operation's Context on the event, which must change nothing for the rule under test.
const OperationScope::Context kForeignContext { QUuid::createUuid(), kGeneration - 5 };

// Each rule has its own fixture class so that it can be instantiated with its own table.
class RefreshRule : public testing::TestWithParam<RuleCase> { };

TEST_P(RefreshRule, KeepsOnlyTheLibraryEventsOfTheCurrentRefresh)
{
    const RuleCase &c = GetParam();
    // The id is published even for the idle state, so libraryWhileIdle is dropped because of the
    // state and not because the ids differ.
    const LibraryRefreshStatus published { .operationId = kOperationId,
        .state = stateOf<LibraryRefreshStatus::State>(c.published) };
    // A rule that read the wrong member would show up here: libraryWhileRunning would then be
    // compared with generation 7 instead of 12 and be dropped.
    const DriverEvent event = eventOf(c.event,
        OperationScope { .refresh = contextOf(c.stamp), .mutation = kForeignContext, .retry = kForeignContext });
    EXPECT_EQ(passesRefreshRule(event, kGeneration, published), c.passes);
}

INSTANTIATE_TEST_SUITE_P(LibraryRefreshStatus, RefreshRule, testing::ValuesIn(kRefreshCases), nameOf);

class MutationRule : public testing::TestWithParam<RuleCase> { };

TEST_P(MutationRule, KeepsOnlyTheLibraryEventsOfTheCurrentMutation)
{
    const RuleCase &c = GetParam();
    const LibraryMutationStatus published { .operationId = kOperationId,
        .kind = LibraryMutationStatus::Kind::rename,
        .recordingId = QStringLiteral("rec-1"),
        .state = stateOf<LibraryMutationStatus::State>(c.published) };
    // The mirror image of the refresh test: the case's stamp now sits on the mutation, and the
    // refresh carries the foreign Context.
    const DriverEvent event = eventOf(c.event,
        OperationScope { .refresh = kForeignContext, .mutation = contextOf(c.stamp), .retry = kForeignContext });
    EXPECT_EQ(passesMutationRule(event, kGeneration, published), c.passes);
}

INSTANTIATE_TEST_SUITE_P(LibraryMutationStatus, MutationRule, testing::ValuesIn(kMutationCases), nameOf);

TEST(OperationScope, IndependentWorkIsJudgedByNeitherLibraryRuleButKeepsItsRetry)
{
    // The retry has an id of its own, so it cannot be confused with the two Library operations,
    // which share kOperationId.
    const OperationScope::Context retry { QUuid::createUuid(), kGeneration };
    const OperationScope refreshing { .refresh = OperationScope::Context { kOperationId, kGeneration },
        .mutation = OperationScope::Context { kOperationId, kGeneration },
        .retry = retry };
    // By the time the independent work reports, both operations have ended badly.
    const LibraryRefreshStatus refresh { .operationId = kOperationId, .state = LibraryRefreshStatus::State::cancelled };
    const LibraryMutationStatus mutation { .operationId = kOperationId, .state = LibraryMutationStatus::State::failed };
    const TranscriptionRetryStatus runningRetry { .operationId = retry.operationId,
        .state = TranscriptionRetryStatus::State::running };

    // These are the kinds that a stamp can get dropped in the tables above; snapshot and saved
    // events pass there in any case.
    for (const EventKind kind : { EventKind::library, EventKind::pasteHistory, EventKind::failure }) {
        const DriverEvent event
            = refreshing.withIndependentWork([kind](OperationScope scope) { return eventOf(kind, std::move(scope)); });
        EXPECT_EQ(event.scope, OperationScope { .retry = retry });
        // A stamped event would be dropped here on two counts, generation 12 against 13 and an
        // operation that ended badly. It passes because its scope no longer holds a refresh or
        // mutation Context.
        EXPECT_TRUE(passesRefreshRule(event, kGeneration + 1, refresh));
        EXPECT_TRUE(passesMutationRule(event, kGeneration + 1, mutation));
        EXPECT_TRUE(passesRetryRule(event.scope, kGeneration, runningRetry));
        // The retry is still judged by generation: its stamp of 12 passes against 12 in the line
        // before and is refused against 13.
        EXPECT_FALSE(passesRetryRule(event.scope, kGeneration + 1, runningRetry));
    }

    // What the body throws reaches the caller unchanged.
    EXPECT_THROW(refreshing.withIndependentWork(
                     [](OperationScope) -> int { throw ProductError(QStringLiteral("Upload could not start.")); }),
        ProductError);
}

}
