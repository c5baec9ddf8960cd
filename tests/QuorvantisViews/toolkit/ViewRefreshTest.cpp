// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QuorvantisProduct/session/ProductSession.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/FakeSessionDriver.h>

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {
// Exercises ViewRefresh against a real ProductSession that runs on a fake scheduler and a fake
// driver. A page change makes the session emit its signals, the watched ViewRefresh asks for a
// refresh, and its callback runs in a later turn of the event loop. The tests therefore change the
// page first and then spin the loop with runUntil before they look at the result. They cover what
// the callback reads, how many times it runs after a burst, and what happens when the view is
// deleted first.
struct SessionUnderView {
    // Declared before the session, which keeps a pointer to it in its configuration. Members are
    // built in this order and destroyed in reverse, so the scheduler outlives the session.
    FakeScheduler scheduler;
    ProductSession session { ProductSession::Configuration {
        .driver = std::make_shared<FakeSessionDriver>(),
        .isPreview = true,
        .scheduler = &scheduler,
    } };
};

TEST(ViewRefresh, ReadsTheValueTheSessionStoredAfterAnnouncingIt)
{
    SessionUnderView fixture;
    QWidget view;
    std::optional<ProductPage> readAtOnce;
    // Sender and receiver live in the same thread, so this lambda runs inside the signal's
    // emission. It records what a plain slot would see, for comparison with the deferred refresh.
    QObject::connect(&fixture.session, &ProductSession::changed, &view,
        [&] { readAtOnce = fixture.session.page(); });
    std::optional<ProductPage> refreshed;
    auto *refresh = new ViewRefresh(view, [&] { refreshed = fixture.session.page(); });
    refresh->watch(&fixture.session, &ProductSession::changed);

    fixture.session.setPage(ProductPage::library);

    EXPECT_EQ(readAtOnce, ProductPage(ProductPage::recorder)) << "a direct slot reads before the store";
    EXPECT_EQ(refreshed, std::nullopt) << "the refresh waits for a later turn";
    // The optional stays empty until the callback has run, so it serves as the signal to stop
    // waiting as well as the value to check.
    ASSERT_TRUE(runUntil([&] { return refreshed.has_value(); }));
    EXPECT_EQ(refreshed, ProductPage(ProductPage::library));
}

TEST(ViewRefresh, FoldsABurstIntoOneRefresh)
{
    SessionUnderView fixture;
    QWidget view;
    int refreshes = 0;
    auto *refresh = new ViewRefresh(view, [&] { ++refreshes; });
    refresh->watch(&fixture.session, &ProductSession::changed);
    // Two signals are tied to the same refresh, so the burst must be folded across signals and not
    // only within one.
    refresh->watch(&fixture.session, &ProductSession::pageChanged);

    // The two pages alternate so that each call is a real change of page: 50 rounds make 100
    // changes before the event loop gets a turn.
    for (int index = 0; index < 50; ++index) {
        fixture.session.setPage(ProductPage::library);
        fixture.session.setPage(ProductPage::history);
    }
    ASSERT_TRUE(runUntil([&] { return refreshes > 0; }));
    // runUntil stops at the first refresh. This extra turn gives a second one, if it had been
    // queued, the chance to run and be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 1);

    // The page was left at history, so help is a change again. The count must reach 2, which shows
    // that the folding ends once a refresh has run.
    fixture.session.setPage(ProductPage::help);
    ASSERT_TRUE(runUntil([&] { return refreshes == 2; })) << "a later announcement refreshes again";
}

TEST(ViewRefresh, AViewDeletedWithARefreshPendingIsNotRefreshed)
{
    SessionUnderView fixture;
    auto view = std::make_unique<QWidget>();
    bool refreshed = false;
    auto *refresh = new ViewRefresh(*view, [&] { refreshed = true; });
    refresh->watch(&fixture.session, &ProductSession::changed);

    fixture.session.setPage(ProductPage::library);
    // The view goes while the refresh is still waiting, because no event has been processed since
    // the page changed.
    view.reset();
    // A second refresh owner, asked after the first, proves the first one's turn has passed.
    QWidget witness;
    bool witnessed = false;
    (new ViewRefresh(witness, [&] { witnessed = true; }))->request();
    ASSERT_TRUE(runUntil([&] { return witnessed; }));
    // Checked only after the witness has run, since before that an unset flag could simply mean
    // that the turn had not come yet.
    EXPECT_FALSE(refreshed);
}
}
