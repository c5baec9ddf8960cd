// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedCatalogFixtures.h"

#include <QuorvantisProduct/hosted/HostedProviderCatalogStore.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <tests/support/FakeScheduler.h>
#include <tests/support/ThrownError.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

// This is the form the loader receives, so tests compare the recorded calls with it directly.
const QString kCatalogBase = QStringLiteral("https://api.example.com/v1/");
const QString kAccount = QStringLiteral("acct-1");
const auto kHosted = TranscriptionMode::hosted;

// Both arguments are taken by value, so the coroutine keeps its own copy of the result. A test can
// change `next` while a load is waiting without altering what that load delivers. The scheduler is
// held by pointer and must outlive the wait.
QCoro::Task<HostedProviderCatalog> scriptedLoad(FakeScheduler *scheduler, std::optional<HostedProviderCatalog> result)
{
    QCoro::Task<void> waiting = scheduler->sleep(1s);
    co_await std::move(waiting);
    if (!result)
        throw ProductError(QStringLiteral("The connection went away."));
    co_return *result;
}

// There is no co_await here, and a QCoro task starts running when it is called, so the task is
// already finished when the loader returns it.
QCoro::Task<HostedProviderCatalog> immediateLoad(HostedProviderCatalog catalog)
{
    co_return catalog;
}

// A loader on virtual time: each call takes one second and returns `next` (a failure when empty).
class StoreTest : public testing::Test {
protected:
    // The three signals write to one list, so tests can check their order relative to each other
    // as well as their number.
    StoreTest()
    {
        QObject::connect(&store, &HostedProviderCatalogStore::catalogChanged, [this] { changes.append("catalog"); });
        QObject::connect(&store, &HostedProviderCatalogStore::isLoadingChanged, [this] { changes.append("isLoading"); });
        QObject::connect(&store, &HostedProviderCatalogStore::errorMessageChanged, [this] { changes.append("error"); });
    }

    // Besides the API base, the loader records what the store reports at the moment of the call.
    // That shows whether refresh() raised the loading flag and cleared the old error before it
    // asked for data, which could not be seen afterwards.
    HostedProviderCatalogStore::Loader loader()
    {
        return [this](QString apiBase) {
            calls.append(apiBase);
            loadingAtCall = store.isLoading();
            errorAtCall = store.errorMessage();
            return scriptedLoad(&scheduler, next);
        };
    }

    void hostedContext(const QString &account = kAccount) { store.updateContext(kCatalogBase, account, kHosted); }

    // Leaves the store with a loaded catalog, one entry in `calls` and an empty `changes`, so
    // later counts start from one call and signal lists start from nothing. A failed ASSERT here
    // returns from this helper alone; the calling test still goes on.
    void loadCatalog()
    {
        store.setLoader(loader());
        hostedContext();
        ASSERT_TRUE(store.refresh(false));
        scheduler.advance(1s);
        ASSERT_EQ(store.catalog(), next);
        changes.clear();
    }

    // The API base and mode match hostedContext(), so a test that wants a mismatch has to change
    // the returned value or pass another account.
    ProductPreferences preferences(std::optional<QString> provider, std::optional<QString> model) const
    {
        ProductPreferences preferences;
        preferences.mode = kHosted;
        preferences.apiBase = kCatalogBase;
        preferences.hostedProvider = std::move(provider);
        preferences.hostedModel = std::move(model);
        return preferences;
    }

    // Declared before the store so that it is destroyed after it; loads hold a pointer to this
    // scheduler.
    FakeScheduler scheduler;
    HostedProviderCatalogStore store;
    // Selection and saved audio are on and retranscription is off.
    std::optional<HostedProviderCatalog> next = validCatalog().validated(true, true, false);
    QStringList calls;
    bool loadingAtCall = false;
    std::optional<QString> errorAtCall;
    QStringList changes;
};

TEST_F(StoreTest, UnusableContextsLeaveNothingToLoad)
{
    store.setLoader(loader());
    const struct {
        const char *name;
        QString apiBase;
        std::optional<QString> account;
        TranscriptionMode mode;
    } cases[] {
        { "local mode", kCatalogBase, kAccount, TranscriptionMode::local },
        { "no account", kCatalogBase, std::nullopt, kHosted },
        { "empty account", kCatalogBase, QString(), kHosted },
        { "unparsable API base", QStringLiteral("ftp://api.example.com/"), kAccount, kHosted },
    };
    // The refresh is forced, so the refusal comes from the context and not from a catalog that is
    // already there.
    for (const auto &testCase : cases) {
        store.updateContext(testCase.apiBase, testCase.account, testCase.mode);
        EXPECT_FALSE(store.refresh(true)) << testCase.name;
        EXPECT_FALSE(store.isLoading()) << testCase.name;
    }
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(changes.isEmpty());
}

TEST_F(StoreTest, TheSameContextAgainKeepsTheCatalogAndTheRunningLoad)
{
    loadCatalog();
    // Surrounding spaces and the letter case of scheme and host do not make a new context. If they
    // did, the catalog would be cleared here.
    store.updateContext(QStringLiteral("  HTTPS://API.Example.com/v1/ "), kAccount, kHosted);
    EXPECT_EQ(store.catalog(), next);

    const std::optional<SharedTask<void>> forced = store.refresh(true);
    ASSERT_TRUE(forced);
    // Repeating the context in the middle of a load must neither cancel it nor start another: the
    // two calls are the one from loadCatalog() and the forced one.
    hostedContext();
    EXPECT_TRUE(store.isLoading());
    scheduler.advance(1s);
    EXPECT_TRUE(forced->isFinished());
    EXPECT_EQ(calls.size(), 2);
    EXPECT_FALSE(store.isLoading());
}

TEST_F(StoreTest, RefreshLoadsOnceAndAForcedRefreshKeepsTheOldCatalogVisible)
{
    loadCatalog();
    EXPECT_EQ(calls, QStringList { kCatalogBase });
    // With a catalog present, an unforced refresh has nothing to do and returns no task.
    EXPECT_FALSE(store.refresh(false));

    HostedProviderCatalog replacement = *next;
    replacement.defaultProvider = QStringLiteral("beta");
    next = replacement;
    const std::optional<SharedTask<void>> forced = store.refresh(true);
    ASSERT_TRUE(forced);
    EXPECT_TRUE(store.isLoading());
    EXPECT_NE(store.catalog(), std::nullopt);
    scheduler.advance(500ms);
    // A refresh during a running load joins it, even when forced. The loader is not called again,
    // and both tasks finish at the one-second mark of the first load.
    const std::optional<SharedTask<void>> again = store.refresh(true);
    ASSERT_TRUE(again);
    EXPECT_EQ(calls.size(), 2);
    scheduler.advance(500ms);
    EXPECT_TRUE(forced->isFinished());
    EXPECT_TRUE(again->isFinished());
    EXPECT_EQ(store.catalog(), replacement);
    EXPECT_FALSE(store.isLoading());
    EXPECT_EQ(calls.size(), 2);
    // "catalog" appears once, so the old catalog was replaced directly, with no empty state in
    // between.
    EXPECT_EQ(changes, (QStringList { "isLoading", "catalog", "isLoading" }));
}

TEST_F(StoreTest, AFailureShowsTheMessageAndTheNextRefreshClearsItFirst)
{
    loadCatalog();
    next.reset();
    const std::optional<SharedTask<void>> forced = store.refresh(true);
    scheduler.advance(1s);
    EXPECT_TRUE(forced->isFinished());
    // A forced refresh keeps the old catalog while it runs, but a failure drops it.
    EXPECT_EQ(store.catalog(), std::nullopt);
    EXPECT_EQ(store.errorMessage(), HostedProviderCatalogStore::loadFailedMessage());
    EXPECT_FALSE(store.isLoading());
    // "isLoading" comes last, so a listener that waits for the end of loading already finds the
    // catalog and the error in their final state.
    EXPECT_EQ(changes, (QStringList { "isLoading", "catalog", "error", "isLoading" }));

    next = validCatalog();
    // After a failure there is no catalog, so an unforced refresh is enough to try again.
    ASSERT_TRUE(store.refresh(false));
    EXPECT_TRUE(loadingAtCall);
    EXPECT_EQ(errorAtCall, std::nullopt);
    scheduler.advance(1s);
    EXPECT_EQ(store.catalog(), next);
    EXPECT_EQ(store.errorMessage(), std::nullopt);
}

TEST_F(StoreTest, AnAccountChangeDuringALoadClearsAtOnceAndTheLateResultIsDropped)
{
    loadCatalog();
    // Counted from here, the stale load ends at 1.0 s. The account changes at 0.5 s and the new
    // load starts then, so it ends at 1.5 s and the two overlap for half a second.
    const std::optional<SharedTask<void>> stale = store.refresh(true);
    scheduler.advance(500ms);
    changes.clear();

    hostedContext(QStringLiteral("acct-2"));
    // The clearing happens inside updateContext(), before any time passes. There is no "error"
    // entry because no error was set.
    EXPECT_EQ(changes, (QStringList { "catalog", "isLoading" }));
    EXPECT_EQ(store.catalog(), std::nullopt);
    EXPECT_FALSE(store.isLoading());

    HostedProviderCatalog second = *next;
    second.defaultProvider = QStringLiteral("beta");
    next = second;
    const std::optional<SharedTask<void>> current = store.refresh(false);
    ASSERT_TRUE(current);
    changes.clear();
    scheduler.advance(500ms); // the stale load ends
    EXPECT_TRUE(stale->isFinished());
    EXPECT_FALSE(current->isFinished());
    // The end of the stale load must not publish its catalog or lower the loading flag, which now
    // belongs to the newer load.
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_TRUE(store.isLoading());
    // The store must still know its current load after the stale one ended: this refresh joins it,
    // and the count stays at three (first load, stale load, current load).
    ASSERT_TRUE(store.refresh(true));
    EXPECT_EQ(calls.size(), 3);

    scheduler.advance(500ms);
    EXPECT_EQ(store.catalog(), second);
    EXPECT_FALSE(store.isLoading());
}

TEST_F(StoreTest, AnAccountChangeClearsTheErrorOfTheOldOne)
{
    store.setLoader(loader());
    hostedContext();
    next.reset();
    ASSERT_TRUE(store.refresh(false));
    scheduler.advance(1s);
    changes.clear();
    hostedContext(QStringLiteral("acct-2"));
    // The failed load left no catalog and is no longer running, so the error is the one thing left
    // to clear.
    EXPECT_EQ(changes, QStringList { "error" });
    EXPECT_EQ(store.errorMessage(), std::nullopt);
}

TEST_F(StoreTest, LoadsOnlyOnceALoaderIsInstalled)
{
    hostedContext();
    EXPECT_FALSE(store.refresh(true));
    EXPECT_FALSE(store.isLoading());
    // The context set before the loader was installed is kept, so the two setup calls work in
    // either order.
    store.setLoader(loader());
    ASSERT_TRUE(store.refresh(false));
    scheduler.advance(1s);
    EXPECT_EQ(store.catalog(), next);
}

TEST_F(StoreTest, ALoaderThatDoesNotSuspendEndsItsLoad)
{
    store.setLoader([this](QString) { return immediateLoad(*next); });
    hostedContext();
    // The whole load runs inside refresh(). The store must cope with a completion that arrives
    // before refresh() returns; otherwise the loading flag would stay up.
    const std::optional<SharedTask<void>> load = store.refresh(false);
    ASSERT_TRUE(load);
    EXPECT_TRUE(load->isFinished());
    EXPECT_FALSE(store.isLoading());
    EXPECT_EQ(store.catalog(), next);
    EXPECT_FALSE(store.refresh(false));
}

TEST(HostedProviderCatalogStore, AStoreReleasedDuringALoadLetsItFinish)
{
    FakeScheduler scheduler;
    auto store = std::make_unique<HostedProviderCatalogStore>();
    // The lambda refers to the local scheduler, which is declared before the store and so outlives
    // both the store and the waiting load.
    store->setLoader([&scheduler](QString) { return scriptedLoad(&scheduler, validCatalog()); });
    store->updateContext(kCatalogBase, kAccount, kHosted);
    const std::optional<SharedTask<void>> load = store->refresh(false);
    ASSERT_TRUE(load);
    // The load is still waiting when the store goes. The task held by the test must resume and
    // finish without the store.
    store.reset();
    scheduler.advance(1s);
    EXPECT_TRUE(load->isFinished());
}

TEST_F(StoreTest, SelectionResolvesThePreferenceAgainstTheLoadedCatalog)
{
    const QString loadFirst = QStringLiteral("Load available hosted models in Transcription settings before using this selection.");
    const QString noChoice = QStringLiteral(
        "This connection does not support choosing a provider. Choose Recommended in Transcription settings.");
    const QString providerGone = QStringLiteral(
        "The selected transcription provider is unavailable. Choose another provider in Transcription settings.");
    const QString modelGone = QStringLiteral(
        "The selected transcription model is unavailable. Choose another model in Transcription settings.");
    const QString alpha = QStringLiteral("alpha");
    const QString beta = QStringLiteral("beta");
    const QString fast = QStringLiteral("fast");

    // Local mode gives an empty selection without needing an account or a loaded catalog.
    ProductPreferences local = preferences(std::nullopt, std::nullopt);
    local.mode = TranscriptionMode::local;
    EXPECT_EQ(store.selection(local, std::nullopt), HostedTranscriptionSelection {});
    EXPECT_EQ(thrownDescription([&] { store.selection(preferences(alpha, std::nullopt), kAccount); }), loadFirst);

    HostedProviderCatalog withBetaAsleep = validCatalog();
    withBetaAsleep.providers[1].ready = false;
    withBetaAsleep.providers[1].defaultModel.reset();
    withBetaAsleep.supportsSelection = true; // no default model for beta: a catalog the store does not check
    next = withBetaAsleep;
    loadCatalog();
    // The catalog belongs to one account and API base. Preferences for another account, no account
    // or another base are answered as if nothing were loaded.
    EXPECT_EQ(thrownDescription([&] { store.selection(preferences(alpha, std::nullopt), QStringLiteral("acct-2")); }), loadFirst);
    EXPECT_EQ(thrownDescription([&] { store.selection(preferences(alpha, std::nullopt), std::nullopt); }), loadFirst);
    ProductPreferences otherBase = preferences(alpha, std::nullopt);
    otherBase.apiBase = QStringLiteral("https://other.example.com/");
    EXPECT_EQ(thrownDescription([&] { store.selection(otherBase, kAccount); }), loadFirst);

    // An empty `expected` means that the call must throw `error`. With selection supported, a
    // missing provider is filled in with the recommended "alpha" and a missing model with that
    // provider's default, "accurate".
    const struct {
        const char *name;
        std::optional<QString> provider;
        std::optional<QString> model;
        std::optional<HostedTranscriptionSelection> expected;
        QString error;
    } withSelection[] {
        { "provider only", alpha, std::nullopt, HostedTranscriptionSelection { alpha, QStringLiteral("accurate") }, {} },
        { "provider and model", alpha, fast, HostedTranscriptionSelection { alpha, fast }, {} },
        { "model only", std::nullopt, fast, HostedTranscriptionSelection { alpha, fast }, {} },
        { "missing provider", QStringLiteral("gamma"), std::nullopt, std::nullopt, providerGone },
        { "provider not ready", beta, std::nullopt, std::nullopt, providerGone },
        { "model not offered", alpha, QStringLiteral("huge"), std::nullopt, modelGone },
    };
    for (const auto &testCase : withSelection) {
        const ProductPreferences wanted = preferences(testCase.provider, testCase.model);
        if (testCase.expected)
            EXPECT_EQ(store.selection(wanted, kAccount), *testCase.expected) << testCase.name;
        else
            EXPECT_EQ(thrownDescription([&] { store.selection(wanted, kAccount); }), testCase.error) << testCase.name;
    }

    // Beta is ready now but still has no default model, so the choice falls to the first entry of
    // its models, "fast".
    HostedProviderCatalog betaFirstModel = *next;
    betaFirstModel.providers[1].ready = true;
    next = betaFirstModel;
    ASSERT_TRUE(store.refresh(true));
    scheduler.advance(1s);
    EXPECT_EQ(store.selection(preferences(beta, std::nullopt), kAccount), (HostedTranscriptionSelection { beta, fast }));

    // Without selection support, naming a provider is refused even though alpha is ready. A model
    // alone is checked against the default, beta; as beta is not ready the call fails and does not
    // move on to alpha.
    HostedProviderCatalog withoutSelection = validCatalog();
    withoutSelection.defaultProvider = beta;
    withoutSelection.providers[1].ready = false;
    next = withoutSelection.validated(false, false, false);
    ASSERT_TRUE(store.refresh(true));
    scheduler.advance(1s);
    EXPECT_EQ(thrownDescription([&] { store.selection(preferences(alpha, std::nullopt), kAccount); }), noChoice);
    EXPECT_EQ(thrownDescription([&] { store.selection(preferences(std::nullopt, fast), kAccount); }), providerGone);
    next->providers[1].ready = true;
    ASSERT_TRUE(store.refresh(true));
    scheduler.advance(1s);
    // The provider stays empty because this service does not take one; compare the "model only"
    // row above, where selection is supported and "alpha" is filled in.
    EXPECT_EQ(store.selection(preferences(std::nullopt, fast), kAccount), (HostedTranscriptionSelection { std::nullopt, fast }));
}

}
