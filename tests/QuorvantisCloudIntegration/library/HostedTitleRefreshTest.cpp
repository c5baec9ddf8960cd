// SPDX-License-Identifier: GPL-3.0-or-later
// The polls for generated titles: the scheduler's pauses, limits and replacements on virtual
// time, and the driver's choice of what to poll and what to do with each answer of the double.
#include "HostedOutboxDrainFixture.h"

#include <QuorvantisCloudIntegration/library/HostedTitleRefresh.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <memory>

namespace hosted_title_refresh_test {

using namespace std::chrono_literals;
using Access = HostedRecordingDriverAccess;

// What the checks of the polls saw: the instant of each attempt, by recording.
struct Attempts {
    // A reference, so the scheduler must outlive every poll that still notes attempts here.
    const FakeScheduler &scheduler;
    std::chrono::nanoseconds origin = scheduler.clock().now();
    // Keyed by the id given to `check`, which may differ from the one given to `start`. That is
    // how a replacement poll is told from the poll it replaces.
    QHash<QString, QList<std::chrono::nanoseconds>> made;
};

// One attempt: noted, then the next of `answers` (true when they run out), or an error when the
// answer list says so by being empty at the first attempt.
QCoro::Task<bool> noteAttempt(std::shared_ptr<Attempts> attempts, QString id, std::shared_ptr<QList<bool>> answers, bool fails)
{
    // Noted before the answer or the error, so that a failed attempt counts too. The parameters
    // are taken by value because a coroutine keeps its own copies for as long as it runs.
    attempts->made[id].append(attempts->scheduler.clock().now() - attempts->origin);
    if (fails)
        throw ProductError(QStringLiteral("The service is unavailable."));
    // The list is shared by all attempts of one check, so each takes the next answer: with {false,
    // true} the first attempt asks for another and the second ends the poll.
    co_return answers->isEmpty() ? true : answers->takeFirst();
}

class HostedTitleRefreshSchedulerTest : public ::testing::Test {
protected:
    HostedTitleRefresh::Refresh check(const QString &id, QList<bool> answers = {}, bool fails = false)
    {
        // The answers sit behind a shared pointer so that successive calls, and copies of this
        // function, use up one list. The token is ignored, since these tests cancel polls while
        // they pause and not during a check.
        return [attempts = attempts, id, answers = std::make_shared<QList<bool>>(std::move(answers)),
                fails](CancellationToken) { return noteAttempt(attempts, id, answers, fails); };
    }

    // Lets the started polls reach their first pause.
    void begin(std::size_t polls) { ASSERT_TRUE(runUntil([&] { return scheduler.pendingTimers() == polls; })); }

    QList<std::chrono::nanoseconds> attemptsOf(const QString &id) const { return attempts->made.value(id); }

    // Declared first because the two members below refer to it: it is built before them and
    // destroyed after them.
    FakeScheduler scheduler;
    std::shared_ptr<Attempts> attempts = std::make_shared<Attempts>(Attempts{scheduler, scheduler.clock().now(), {}});
    // Each number is the pause before one attempt, not an instant. The sums give the attempts at
    // 1, 3, 7, 15 and 23 seconds, and the length of the list is the limit of five.
    HostedTitleRefresh refresh{{1, 2, 4, 8, 8}, [this](quint64 seconds, CancellationToken cancellation) {
                                   return scheduler.sleep(std::chrono::seconds(seconds), std::move(cancellation));
                               }};
};

TEST_F(HostedTitleRefreshSchedulerTest, APollAttemptsAfterEachPauseUntilItsCheckEndsIt)
{
    struct Case {
        const char *name;
        QList<bool> answers;
        bool fails;
        QList<std::chrono::nanoseconds> attempts;
    };
    const std::vector<Case> cases{
        {"never ready", {false, false, false, false, false}, false, {1s, 3s, 7s, 15s, 23s}},
        {"ready at the second", {false, true}, false, {1s, 3s}},
        {"a failed check", {}, true, {1s}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const QString id = QString::fromLatin1(test.name);
        // The clock is not set back between cases. Without a new origin the first attempt of the
        // second case would be noted at 61 s instead of 1 s.
        attempts->origin = scheduler.clock().now();
        refresh.start(id, check(id, test.answers, test.fails));
        // The first pause must be on the scheduler before the clock moves, otherwise the 60
        // seconds would pass with no timer to fire.
        begin(1);
        // Well past the last possible attempt at 23 s, so an extra one would show up in the list.
        scheduler.advance(60s);
        EXPECT_EQ(attemptsOf(id), test.attempts);
        EXPECT_TRUE(refresh.tasks().isEmpty());
        EXPECT_EQ(scheduler.pendingTimers(), 0u);
    }
}

TEST_F(HostedTitleRefreshSchedulerTest, AtMostFourRecordingsArePolledAndANewerPollReplacesTheOlder)
{
    const QStringList ids{"a", "b", "c", "d", "e"};
    for (const QString &id : ids)
        refresh.start(id, check(id, {false}));
    // The polls of a to d fill the four places, and the start of e is turned down without pushing
    // out an older one.
    EXPECT_EQ(refresh.tasks().size(), 4);
    // The same recording in another letter case: its older poll makes way.
    const QString upper = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const QString lower = upper.toLower();
    // The second start of a takes over its place, so four remain. Stopping d leaves three, the
    // lower case id makes four again, and the upper case one replaces it. What is left is `a
    // again`, b, c and the upper case id.
    refresh.start(QStringLiteral("a"), check(QStringLiteral("a again")));
    refresh.stop(QStringLiteral("d"));
    refresh.start(lower, check(lower, {false}));
    refresh.start(upper, check(upper));
    EXPECT_EQ(refresh.tasks().size(), 4);
    scheduler.runPending();
    // Exactly four timers are awaited, so the pauses of the replaced and stopped polls must be
    // gone as well as the new ones begun.
    begin(4);

    scheduler.advance(60s);
    EXPECT_EQ(attemptsOf(QStringLiteral("a again")), QList<std::chrono::nanoseconds>{1s});
    // The check of b answers false once and then runs out of answers, which counts as true, so it
    // ends at its second attempt.
    EXPECT_EQ(attemptsOf(QStringLiteral("b")), QList<std::chrono::nanoseconds>({1s, 3s}));
    EXPECT_EQ(attemptsOf(upper), QList<std::chrono::nanoseconds>{1s});
    // A poll replaced or stopped in its first pause makes no attempt, and neither does e, which
    // was refused rather than put in a queue.
    for (const QString &never : {QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("e"), lower})
        EXPECT_TRUE(attemptsOf(never).isEmpty()) << never.toStdString();
    EXPECT_TRUE(refresh.tasks().isEmpty());
}

TEST_F(HostedTitleRefreshSchedulerTest, CancellingAllEndsEveryPollBeforeItsNextAttempt)
{
    refresh.start(QStringLiteral("a"), check(QStringLiteral("a"), {false}));
    refresh.start(QStringLiteral("b"), check(QStringLiteral("b"), {false}));
    begin(2);
    // Both polls make their first attempt, are told false and enter the 2 s pause. The
    // cancellation falls into that pause; without it the next attempts would follow at 3 s.
    scheduler.advance(1s);
    refresh.cancelAll();
    EXPECT_TRUE(refresh.tasks().isEmpty());
    scheduler.advance(60s);
    EXPECT_EQ(attemptsOf(QStringLiteral("a")), QList<std::chrono::nanoseconds>{1s});
    EXPECT_EQ(attemptsOf(QStringLiteral("b")), QList<std::chrono::nanoseconds>{1s});
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

// Counts the pauses the driver's polls ask of the fake scheduler, so that a test knows a poll
// waits before it moves the clock.
class CountingScheduler final : public Scheduler {
public:
    // The inner scheduler is borrowed, not owned, and must outlive this one.
    explicit CountingScheduler(FakeScheduler &inner) : m_inner(inner) {}

    const Clock &clock() const override { return m_inner.clock(); }
    ScheduledTimer schedule(std::chrono::nanoseconds delay, std::function<void()> callback) override
    {
        // Counted by exact delay and never reduced, so the number tells how often a pause was
        // asked for, not how many are still waiting.
        ++m_scheduled[delay.count()];
        return m_inner.schedule(delay, std::move(callback));
    }
    ScheduledTimer scheduleRepeating(std::chrono::nanoseconds interval, std::function<void()> callback) override
    {
        // Passed on uncounted, because the pauses between attempts are single timers.
        return m_inner.scheduleRepeating(interval, std::move(callback));
    }
    void post(std::function<void()> callback) override { m_inner.post(std::move(callback)); }

    int scheduled(std::chrono::nanoseconds delay) const { return m_scheduled.value(delay.count()); }

private:
    FakeScheduler &m_inner;
    QHash<qint64, int> m_scheduled;
};

class HostedTitleRefreshTest : public HostedOutboxDrainFixture {
protected:
    void SetUp() override
    {
        // Every test starts with the same recording in the stored Library and at the service,
        // before any driver is made.
        storeLibrary({recording});
        serviceHas(QLatin1String(lowerId));
    }

    // One attempt of the driver's check for `saved`: its answer, or none when it failed.
    static std::optional<bool> attempt(HostedRecordingDriver &driver, const RecordingItem &saved)
    {
        // Shared so that the task can be watched until it finishes and then still be asked for its
        // result.
        const SharedTask<bool> checking(Access::refreshGeneratedTitle(driver, saved));
        // The bound is real time, since the answer comes from the double and not from the virtual
        // clock. Running out of it gives the same result as a failed check.
        if (!runUntil([&] { return checking.isFinished(); }, std::chrono::seconds(10)))
            return std::nullopt;
        try {
            return waitFor(checking.future());
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }

    QString localTitle(const HostedRecordingDriver &driver) const { return Access::recordings(driver).first().title; }
    // Counts reads of the title alone, which is how the tests tell a decision made here from one
    // made after asking.
    qsizetype polls() { return hosted.server().count("GET", titlePath(QLatin1String(lowerId))); }

    RecordingItem recording = savedRecording(QLatin1String(lowerId));
};

TEST_F(HostedTitleRefreshTest, EachAnswerOfTheServiceEndsOrContinuesThePollAndOnlyAUsableTitleIsApplied)
{
    // Two code points that show as one character: a thumb and its skin tone. The string is 80
    // characters as a reader counts them but 83 UTF-16 units, so a limit set on `size()` would
    // reject it. One more letter in front makes 81, and that title is not applied.
    const QString eightyWithEmoji = QString(79, u'a') + QString::fromUtf16(u"\U0001F44D\U0001F3FD");
    struct Case {
        const char *name;
        HostedRecordings::TitleScript script;
        bool onService;
        // True ends the poll, whether or not a title was applied, false asks for another attempt,
        // and no value means that the check failed.
        std::optional<bool> answer;
        QString title;
    };
    const QString unchanged = recording.title;
    const std::vector<Case> cases{
        {"generated", {0, {}, QStringLiteral("generated"), QStringLiteral("Team sync")}, true, true, QStringLiteral("Team sync")},
        {"pending", {1, QStringLiteral("pending"), {}, {}}, true, false, unchanged},
        {"generating", {1, QStringLiteral("generating"), {}, {}}, true, false, unchanged},
        {"another state", {0, {}, QStringLiteral("failed"), {}}, true, true, unchanged},
        {"80 characters, an emoji among them", {0, {}, QStringLiteral("generated"), eightyWithEmoji}, true, true, eightyWithEmoji},
        {"81 characters", {0, {}, QStringLiteral("generated"), u'a' + eightyWithEmoji}, true, true, unchanged},
        {"spaces only", {0, {}, QStringLiteral("generated"), QStringLiteral("   ")}, true, true, unchanged},
        {"a leading space", {0, {}, QStringLiteral("generated"), QStringLiteral(" Notes")}, true, true, QStringLiteral(" Notes")},
        {"unknown to the service", {}, false, std::nullopt, unchanged},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Stored anew for each case, because an earlier one may have applied a title such as `Team
        // sync` to the recording.
        storeLibrary({recording});
        serviceHas(QLatin1String(lowerId));
        hosted.recordings.scriptTitle(QLatin1String(lowerId), test.script);
        // A fixed answer is used only for the recording unknown to the service. The reset keeps it
        // from carrying over into another case.
        hosted.recordings.answer.reset();
        if (!test.onService)
            hosted.recordings.answer = HttpAnswer::json(404, R"({"error":"NOT_FOUND"})");
        const auto driver = makeDriver();
        coreSends(DriverEvent::library({recording}));
        const qsizetype before = polls();

        EXPECT_EQ(attempt(*driver, recording), test.answer);
        EXPECT_EQ(polls() - before, 1);
        EXPECT_EQ(localTitle(*driver), test.title);
        driver->cancelBackgroundWork();
    }
}

TEST_F(HostedTitleRefreshTest, AChangeHereSinceTheSaveEndsThePollWithoutARequest)
{
    // The service has a usable title ready. If a check did ask, it would have something to apply,
    // so the missing request is due to the change here.
    hosted.recordings.scriptTitle(QLatin1String(lowerId), {0, {}, QStringLiteral("generated"), QStringLiteral("Team sync")});
    RecordingItem renamed = recording;
    renamed.title = QStringLiteral("Mine");
    RecordingItem transcribedAgain = recording;
    // Title and id stay the same, so this case is caught only if the words of the transcript are
    // compared as well.
    transcribedAgain.segments.front().text = QStringLiteral("other words");
    struct Case {
        const char *name;
        std::function<void(HostedRecordingDriver &)> change;
    };
    // Each change comes after the driver has learned of the recording, while the check is still
    // given the recording as it was saved. For a pending deletion the key alone must be enough, as
    // its intent is empty.
    const std::vector<Case> cases{
        {"renamed", [&](HostedRecordingDriver &) { coreSends(DriverEvent::library({renamed})); }},
        {"transcribed again", [&](HostedRecordingDriver &) { coreSends(DriverEvent::library({transcribedAgain})); }},
        {"deleted", [&](HostedRecordingDriver &) { coreSends(DriverEvent::library({})); }},
        {"deletion pending", [](HostedRecordingDriver &driver) { Access::outbox(driver).deletions.insert(QLatin1String(lowerId), {}); }},
        {"title queued", [](HostedRecordingDriver &driver) { Access::outbox(driver).titles.insert(QLatin1String(lowerId), QStringLiteral("Mine")); }},
        {"a transcription retry runs", [](HostedRecordingDriver &driver) { Access::setTranscriptionRetryInProgress(driver, true); }},
        {"retired", [](HostedRecordingDriver &driver) { driver.cancelBackgroundWork(); }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const auto driver = makeDriver();
        coreSends(DriverEvent::library({recording}));
        test.change(*driver);
        // True, not a failure: the poll is over, since a later attempt would find the same
        // obstacle or a title that no longer belongs to this transcript.
        EXPECT_EQ(attempt(*driver, recording), true);
        // Compared with zero directly, without a count taken before, because no case in this loop
        // may send a request.
        EXPECT_EQ(polls(), 0);
        driver->cancelBackgroundWork();
    }
}

TEST_F(HostedTitleRefreshTest, OnlyASavedCompleteRecordingWithoutATitleQueuedHereIsPolled)
{
    struct Case {
        const char *name;
        std::function<void(RecordingItem &)> change;
        bool titleQueued;
        bool polled;
    };
    // A recording without a state is treated like a complete one. The last case changes nothing in
    // the recording, so only the queued title can keep it from being polled.
    const std::vector<Case> cases{
        {"complete", [](RecordingItem &) {}, false, true},
        {"without a state", [](RecordingItem &saved) { saved.transcriptionState.reset(); }, false, true},
        {"pending", [](RecordingItem &saved) { saved.transcriptionState = RecordingTranscriptionState::pending; }, false, false},
        {"failed", [](RecordingItem &saved) { saved.transcriptionState = RecordingTranscriptionState::failed; }, false, false},
        {"interrupted", [](RecordingItem &saved) { saved.transcriptionState = RecordingTranscriptionState::interrupted; }, false, false},
        {"not saved", [](RecordingItem &saved) { saved.isSaved = false; }, false, false},
        {"a title queued here", [](RecordingItem &) {}, true, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Written for every case before its driver is made, so the queued title is already in the
        // outbox when the saved event arrives.
        writeOutbox(test.titleQueued ? titled(QLatin1String(lowerId), QStringLiteral("Mine")) : Outbox());
        const auto driver = makeDriver();
        RecordingItem saved = recording;
        test.change(saved);
        coreSends(DriverEvent::saved(saved));
        // The clock is not moved, so a poll that was started is still in its first pause and has
        // to be among the tasks.
        EXPECT_EQ(Access::titleRefresh(*driver).tasks().contains(QLatin1String(lowerId)), test.polled);
        driver->cancelBackgroundWork();
        EXPECT_TRUE(Access::titleRefresh(*driver).tasks().isEmpty());
    }
}

TEST_F(HostedTitleRefreshTest, ATitleGeneratedAtTheSecondAttemptIsAppliedThreeSecondsAfterTheSave)
{
    // The first answer is pending, the second is generated and carries the title.
    hosted.recordings.scriptTitle(QLatin1String(lowerId), {1, QStringLiteral("pending"), QStringLiteral("generated"), QStringLiteral("Team sync")});
    // Declared before the driver, which is given a plain pointer to it, so that it is destroyed
    // after the driver. It wraps the scheduler of the fixture, and both share one clock.
    CountingScheduler counting(scheduler);
    HostedRecordingDriver::Configuration made = configuration();
    made.transport.scheduler = &counting;
    const auto driver = std::make_shared<HostedRecordingDriver>(std::move(made));
    const auto savedAt = scheduler.clock().now();
    coreSends(DriverEvent::saved(recording));

    // Waits until the 1 s pause has really been asked for. Moving the clock earlier would let the
    // pause start late and shift every later attempt.
    ASSERT_TRUE(runUntil([&] { return counting.scheduled(1s) == 1; }));
    scheduler.advance(1s);
    // The 2 s pause is asked for only after the first answer has come back as not ready, so
    // exactly one request has been made by now.
    ASSERT_TRUE(runUntil([&] { return counting.scheduled(2s) == 1; }));
    EXPECT_EQ(polls(), 1);
    EXPECT_EQ(localTitle(*driver), recording.title);
    // One millisecond short of the second attempt, to show that it does not come early.
    scheduler.advance(2s - 1ms);
    EXPECT_EQ(polls(), 1);

    scheduler.advance(1ms);
    // The request goes out when the pause ends, but its answer takes real time to arrive, so the
    // title is awaited while the virtual clock stands still.
    ASSERT_TRUE(runUntil([&] { return localTitle(*driver) == u"Team sync"; }, std::chrono::seconds(10)));
    // The advances add up to 1 s + 1.999 s + 0.001 s, and waiting for the answer added nothing.
    EXPECT_EQ(scheduler.clock().now() - savedAt, 3s);
    // Awaited rather than checked at once, since the title can be applied a moment before the
    // finished poll leaves the list.
    EXPECT_TRUE(runUntil([&] { return Access::titleRefresh(*driver).tasks().isEmpty(); }));
    EXPECT_EQ(polls(), 2);
}

}
