// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/account/ProductAccountUsageController.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <tests/support/FakeScheduler.h>

#include <gtest/gtest.h>

#include <deque>

namespace {

using namespace std::chrono_literals;
using UsageState = ProductAccountUsageController::State;

const QString kBase = QStringLiteral("https://api.example.com/");
const QString kOtherBase = QStringLiteral("https://eu.example.com/");

// A document that the controller accepts: 3,600,000 ms is an hour, and what remains equals the
// allowance because nothing is used or reserved. Tests vary the plan name to recognize it, or
// spoil a field.
ProductAccountUsage usageOf(const QString &planName)
{
    return ProductAccountUsage {
        .planName = planName,
        .source = QStringLiteral("paid"),
        .allowanceMs = 3'600'000,
        .usedMs = 0,
        .reservedMs = 0,
        .remainingMs = 3'600'000,
    };
}

ProductAccount signedIn(const QString &id)
{
    return ProductAccount { .id = id, .name = QStringLiteral("Ada"), .isSignedIn = true };
}

// A free coroutine taking its arguments by value, so they live in its own frame and stay valid
// after the loader that called it has returned or been destroyed. The scheduler is just pointed to
// and must outlive the load.
QCoro::Task<ProductAccountUsage> scriptedLoad(FakeScheduler *scheduler, std::chrono::seconds delay,
    std::optional<ProductAccountUsage> result)
{
    QCoro::Task<void> waiting = scheduler->sleep(delay);
    co_await std::move(waiting);
    // A missing result stands for a failed load, and it fails after the delay, not at the call.
    if (!result)
        throw ProductError(QStringLiteral("The usage could not be loaded."));
    co_return *result;
}

// Holds a controller whose loads are scripted and timed by a fake scheduler. A test queues steps,
// sets the context with signIn(), keeps the task of refresh() and advances the time; `calls`
// records what was asked for and `stateChanges` how often the state signal came.
class UsageControllerTest : public testing::Test {
protected:
    UsageControllerTest()
    {
        QObject::connect(&controller, &ProductAccountUsageController::stateChanged, [this] { ++stateChanges; });
    }

    struct Step {
        std::chrono::seconds delay;
        std::optional<ProductAccountUsage> result;
    };

    // Each load takes the next scripted step.
    void installLoader()
    {
        // Must be called before a refresh that is meant to load. There has to be a step in the
        // queue for each load, since front() on an empty deque is undefined.
        controller.setLoader([this](QString api, QString account) {
            calls.append(api + u' ' + account);
            // Copied, because pop_front() destroys the element.
            const Step step = steps.front();
            steps.pop_front();
            return scriptedLoad(&scheduler, step.delay, step.result);
        });
    }

    void signIn(const QString &id = QStringLiteral("acct-1"), const QString &base = kBase,
        TranscriptionMode mode = TranscriptionMode::hosted)
    {
        // Sets the context without starting a load; that takes a refresh().
        controller.updateContext(base, mode, signedIn(id));
    }

    FakeScheduler scheduler;
    ProductAccountUsageController controller;
    std::deque<Step> steps;
    QStringList calls;
    int stateChanges = 0;
};

TEST_F(UsageControllerTest, StartsSignedOutAndRefreshWithoutContextChangesNothing)
{
    installLoader();
    EXPECT_EQ(controller.state(), UsageState::signedOut);
    EXPECT_EQ(controller.generation(), 0u);
    EXPECT_EQ(controller.planLabel(), QStringLiteral("Sign in"));

    const QCoro::Task<void> refreshing = controller.refresh();
    // Ready without any advance of the scheduler: with nobody signed in there is nothing to wait
    // for.
    EXPECT_TRUE(refreshing.isReady());
    EXPECT_EQ(controller.state(), UsageState::signedOut);
    EXPECT_EQ(stateChanges, 0);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(UsageControllerTest, OnlyEffectiveContextChangesMoveTheGeneration)
{
    // The rows run on one controller, so each builds on the one before. Different letter case and
    // a missing final slash still name the same base, so the generation stays 1; a change of mode
    // makes it 2. Losing the id signs out and makes it 3, and the next two rows stay there because
    // the controller is already signed out.
    const struct {
        const char *name;
        QString apiBase;
        ProductAccount account;
        TranscriptionMode mode;
        UsageState state;
        quint64 generation;
    } steps[] {
        { "signed in", kBase, signedIn(QStringLiteral("acct-1")), TranscriptionMode::hosted, UsageState::idle, 1 },
        { "the same again", QStringLiteral("HTTPS://API.example.com"), signedIn(QStringLiteral("acct-1")), TranscriptionMode::hosted, UsageState::idle, 1 },
        { "local mode", kBase, signedIn(QStringLiteral("acct-1")), TranscriptionMode::local, UsageState::idle, 2 },
        { "no id", kBase, ProductAccount { .name = QStringLiteral("Local"), .isSignedIn = true }, TranscriptionMode::local, UsageState::signedOut, 3 },
        { "signed out", kBase, ProductAccount { .id = QStringLiteral("acct-1"), .name = QStringLiteral("Ada") }, TranscriptionMode::local, UsageState::signedOut, 3 },
        { "unparsable base", QStringLiteral("ftp://x/"), signedIn(QStringLiteral("acct-1")), TranscriptionMode::local, UsageState::signedOut, 3 },
        { "another account", kBase, signedIn(QStringLiteral("acct-2")), TranscriptionMode::local, UsageState::idle, 4 },
    };
    for (const auto &step : steps) {
        controller.updateContext(step.apiBase, step.mode, step.account);
        EXPECT_EQ(controller.state(), step.state) << step.name;
        EXPECT_EQ(controller.generation(), step.generation) << step.name;
    }
}

TEST_F(UsageControllerTest, TheVerifiedPlanSurvivesAModeChangeButNotAnotherContext)
{
    installLoader();
    signIn();
    // The step is queued before the refresh that takes it.
    steps.push_back({ 1s, usageOf(QStringLiteral("Pro")) });
    const QCoro::Task<void> first = controller.refresh();
    // The state changes within refresh() itself, before any time has passed.
    EXPECT_EQ(controller.state(), UsageState::loading);
    EXPECT_EQ(controller.planLabel(), QStringLiteral("Loading plan\u2026"));
    scheduler.advance(1s);
    EXPECT_EQ(controller.state(), UsageState::availableWith(usageOf(QStringLiteral("Pro"))));
    // The loader received the base and the account id of the current context.
    EXPECT_EQ(calls, QStringList { kBase + QStringLiteral(" acct-1") });

    // A change of mode drops the state back to idle, but the plan was verified for the same base
    // and account, so its label stays.
    signIn(QStringLiteral("acct-1"), kBase, TranscriptionMode::local);
    EXPECT_EQ(controller.state(), UsageState::idle);
    EXPECT_EQ(controller.planLabel(), QStringLiteral("Pro"));

    // Neither the renewed loading nor its failure takes the verified label away, although the
    // state does become unavailable.
    steps.push_back({ 1s, std::nullopt });
    const QCoro::Task<void> failing = controller.refresh();
    EXPECT_EQ(controller.planLabel(), QStringLiteral("Pro"));
    scheduler.advance(1s);
    EXPECT_EQ(controller.state(), UsageState::unavailable);
    EXPECT_EQ(controller.planLabel(), QStringLiteral("Pro"));

    // The account id is the same, but on another base it is a different context, so the plan is
    // forgotten.
    signIn(QStringLiteral("acct-1"), kOtherBase, TranscriptionMode::local);
    EXPECT_EQ(controller.planLabel(), QStringLiteral("Loading plan\u2026"));
    controller.updateContext(kOtherBase, TranscriptionMode::local, ProductAccount { .name = QStringLiteral("Local") });
    EXPECT_EQ(controller.planLabel(), QStringLiteral("Sign in"));
}

TEST_F(UsageControllerTest, WithoutALoaderThePlanIsUnavailable)
{
    signIn();
    // With no loader the refresh ends at once as unavailable, so the label does not stay at
    // loading.
    const QCoro::Task<void> refreshing = controller.refresh();
    EXPECT_TRUE(refreshing.isReady());
    EXPECT_EQ(controller.state(), UsageState::unavailable);
    EXPECT_EQ(controller.planLabel(), QStringLiteral("Plan unavailable"));
}

TEST_F(UsageControllerTest, AnInvalidDocumentIsUnavailable)
{
    installLoader();
    signIn();
    ProductAccountUsage invalid = usageOf(QStringLiteral("Pro"));
    // The load itself succeeds; the document differs from an accepted one just in its source, so
    // it is the controller's own validation that turns it down.
    invalid.source = QStringLiteral("free");
    steps.push_back({ 1s, invalid });
    const QCoro::Task<void> refreshing = controller.refresh();
    scheduler.advance(1s);
    EXPECT_EQ(controller.state(), UsageState::unavailable);
}

TEST_F(UsageControllerTest, OfTwoOverlappingRefreshesOnlyTheSecondPublishes)
{
    installLoader();
    signIn();
    // The first refresh ends last: it would bring Pro after two seconds, while the second fails
    // after one.
    steps.push_back({ 2s, usageOf(QStringLiteral("Pro")) });
    steps.push_back({ 1s, std::nullopt });
    const QCoro::Task<void> first = controller.refresh();
    const QCoro::Task<void> second = controller.refresh();
    scheduler.advance(1s);
    EXPECT_EQ(controller.state(), UsageState::unavailable);
    // Counted once the second refresh has published, so any later signal would come from the
    // first.
    const int changesBefore = stateChanges;
    scheduler.advance(1s);
    EXPECT_TRUE(first.isReady());
    // Had the superseded result been published, the state would now be available with Pro.
    EXPECT_EQ(controller.state(), UsageState::unavailable);
    EXPECT_EQ(stateChanges, changesBefore);
}

TEST_F(UsageControllerTest, ALoadThatEndsAfterAnotherAccountArrivedPublishesNothing)
{
    installLoader();
    signIn();
    steps.push_back({ 1s, usageOf(QStringLiteral("Pro")) });
    const QCoro::Task<void> refreshing = controller.refresh();
    // The account changes while the load for acct-1 is still waiting. The switch may signal by
    // itself, so the changes are counted after it.
    signIn(QStringLiteral("acct-2"));
    const int changesBefore = stateChanges;
    scheduler.advance(1s);
    EXPECT_TRUE(refreshing.isReady());
    EXPECT_EQ(controller.state(), UsageState::idle);
    EXPECT_EQ(stateChanges, changesBefore);
    // Pro belonged to the earlier account and must not show up as the plan of acct-2.
    EXPECT_EQ(controller.planLabel(), QStringLiteral("Loading plan\u2026"));
}

TEST_F(UsageControllerTest, ACancelledLoadEndsIdle)
{
    installLoader();
    signIn();
    // Both endings are tried, a result and an exception, since a cancelled load has to end idle
    // either way.
    for (const std::optional<ProductAccountUsage> &result : { std::optional(usageOf(QStringLiteral("Pro"))),
             std::optional<ProductAccountUsage>() }) {
        steps.push_back({ 1s, result });
        CancellationSource cancellation;
        const QCoro::Task<void> refreshing = controller.refresh(cancellation.token());
        // The scripted load knows nothing of the token and runs to its end, so the controller has
        // to notice the cancellation when the load returns.
        cancellation.cancel();
        scheduler.advance(1s);
        EXPECT_EQ(controller.state(), UsageState::idle);
        // Idle without a verified plan shows the loading label, so the Pro result was not kept.
        EXPECT_EQ(controller.planLabel(), QStringLiteral("Loading plan\u2026"));
    }
}

TEST(ProductAccountUsageController, ReleasedDuringALoad)
{
    FakeScheduler scheduler;
    auto controller = std::make_unique<ProductAccountUsageController>();
    // Captures the local scheduler, which is declared before the controller and so outlives it.
    controller->setLoader([&scheduler](QString, QString) {
        return scriptedLoad(&scheduler, 1s, usageOf(QStringLiteral("Pro")));
    });
    controller->updateContext(kBase, TranscriptionMode::hosted, signedIn(QStringLiteral("acct-1")));
    const QCoro::Task<void> refreshing = controller->refresh();
    // Destroys the controller, and the loader it holds, while the load is suspended. The refresh
    // must then finish without touching the controller.
    controller.reset();
    scheduler.advance(1s);
    EXPECT_TRUE(refreshing.isReady());
}

}
