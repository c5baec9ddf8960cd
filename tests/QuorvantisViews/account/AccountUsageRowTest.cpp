// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/account/AccountUsageRow.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <QuorvantisFoundation/SharedTask.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/EventLoop.h>

#include <QApplication>
#include <QPromise>

namespace AccountUsageRowTest {
using State = ProductAccountUsageController::State;

// Exercises the usage row against a live controller whose loader is a coroutine in the fixture, so
// the tests can count loads by the account ids it was called with. Showing the row starts a load,
// a new context starts another only while the row is shown, and hiding drops the one that is
// running. Loads finish through the event loop, so each step is followed by a wait for its effect
// before the next one.
const QString kAllowanceText = QStringLiteral("Current cloud transcription allowance. Local transcription stays free.");

// Used and remaining time add up to the allowance: 2,520,000 ms left of 6,000,000 means 3,480,000
// used, which the row rounds off as "42% left".
ProductAccountUsage usageFrom(const QString &source, double remainingMs)
{
    return ProductAccountUsage {
        .source = source,
        .allowanceMs = 6'000'000,
        .usedMs = 6'000'000 - remainingMs,
        .remainingMs = remainingMs,
    };
}

ProductAccount accountNamed(const QString &id)
{
    return ProductAccount { .id = id, .name = QStringLiteral("Avery"), .isSignedIn = true };
}

TEST(AccountUsageRowTest, LabelAndTooltipByState)
{
    struct Case {
        const char *name;
        State state;
        QString label;
        QString toolTip;
    };
    // Nothing is left here, yet the expected label is "Free forever" and not a percentage of zero.
    const ProductAccountUsage free = usageFrom(QStringLiteral("none"), 0);
    const ProductAccountUsage paid = usageFrom(QStringLiteral("paid"), 2'520'000);
    const QList<Case> cases {
        { "signed out", State::signedOut, QStringLiteral("Sign in"), kAllowanceText },
        { "idle", State::idle, QStringLiteral("Loading…"), kAllowanceText },
        { "loading", State::loading, QStringLiteral("Loading…"), kAllowanceText },
        { "unavailable", State::unavailable, QStringLiteral("Unavailable"), kAllowanceText },
        { "free", State::availableWith(free), QStringLiteral("Free forever"), free.detail() },
        { "paid", State::availableWith(paid), QStringLiteral("42% left"), paid.detail() },
    };
    for (const Case &test : cases) {
        EXPECT_EQ(AccountUsageRow::label(test.state), test.label) << test.name;
        EXPECT_EQ(AccountUsageRow::toolTip(test.state), test.toolTip) << test.name;
    }
}

class AccountUsageRowLoads : public DeterministicViewFixture {
protected:
    AccountUsageRowLoads()
    {
        // A plain lambda that hands over to the member coroutine, so a suspended load does not
        // depend on the lambda's own captures.
        usage.setLoader([this](QString, QString account) { return load(account); });
        usage.updateContext(QStringLiteral("https://api.example.com/"), TranscriptionMode::hosted,
                            accountNamed(QStringLiteral("account-1")));
    }

    // Loads at once, or, while `held` is set, once the test settles it.
    QCoro::Task<ProductAccountUsage> load(QString account)
    {
        // Recorded before the wait below, so a load that is held back counts as well.
        loads.append(account);
        if (held) {
            const SharedTask<ProductAccountUsage> settled(held->future());
            const ProductAccountUsage loaded = co_await settled;
            co_return loaded;
        }
        co_return usageFrom(QStringLiteral("paid"), 2'520'000);
    }

    // Every load asked for so far has begun, and nothing else is pending.
    void settle()
    {
        // A handled event may post another, hence several turns. The number is fixed because the
        // tests also use this to show that nothing happens, which has no condition to wait for.
        for (int turn = 0; turn < 5; ++turn)
            QApplication::processEvents();
    }

    ProductAccountUsageController usage;
    TintedSymbolCache symbols;
    QStringList loads;
    // Null lets loads finish at once; it must be set before the row is shown to hold the load that
    // showing starts.
    std::shared_ptr<QPromise<ProductAccountUsage>> held;
};

TEST_F(AccountUsageRowLoads, OncePerShowingAndPerGenerationWhileShownNeverHidden)
{
    AccountUsageRow row(usage, symbols);
    settle();
    EXPECT_TRUE(loads.isEmpty()) << "a row never shown loads nothing";

    row.show();
    ASSERT_TRUE(runUntil([&] { return row.labelText() == QStringLiteral("42% left"); }));
    // The label is already right here; the extra turns give an unwanted second load time to show
    // up in the list.
    settle();
    EXPECT_EQ(loads, QStringList { QStringLiteral("account-1") });

    // Only the account id differs from the fixture's context, and that is enough for a new load.
    usage.updateContext(QStringLiteral("https://api.example.com/"), TranscriptionMode::hosted,
                        accountNamed(QStringLiteral("account-2")));
    ASSERT_TRUE(runUntil([&] { return loads.size() == 2; }));
    settle();
    EXPECT_EQ(loads.last(), QStringLiteral("account-2"));

    row.hide();
    usage.updateContext(QStringLiteral("https://api.example.com/"), TranscriptionMode::hosted,
                        accountNamed(QStringLiteral("account-3")));
    settle();
    EXPECT_EQ(loads.size(), 2) << "a hidden row loads nothing";

    row.show();
    ASSERT_TRUE(runUntil([&] { return loads.size() == 3; }));
    settle();
    EXPECT_EQ(loads.last(), QStringLiteral("account-3"));
}

TEST_F(AccountUsageRowLoads, HidingCancelsTheRunningLoad)
{
    held = std::make_shared<QPromise<ProductAccountUsage>>();
    held->start();
    AccountUsageRow row(usage, symbols);
    row.show();
    // The load must be running before the row hides, or there would be nothing to cancel.
    ASSERT_TRUE(runUntil([&] { return usage.state().value() == State::loading; }));
    row.hide();
    // The result arrives after the hiding. Were it still taken, the state would be available
    // instead of idle.
    held->addResult(usageFrom(QStringLiteral("paid"), 2'520'000));
    held->finish();
    ASSERT_TRUE(runUntil([&] { return usage.state().value() != State::loading; }));
    EXPECT_EQ(usage.state().value(), State::idle) << "the load of a row no longer shown is dropped";
}
}
