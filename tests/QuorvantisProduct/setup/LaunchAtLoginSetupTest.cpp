// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/setup/LaunchAtLoginSetup.h>

#include <QuorvantisFoundation/SharedTask.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeActivationNotifications.h>

#include <QCoreApplication>
#include <QPromise>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace LaunchAtLoginSetupTest {
using Status = LaunchAtLoginSetup::Status;

// Expected whenever the register or unregister call throws, whatever status that call leaves
// behind.
const QString kUpdateFailed = u"Couldn’t update Launch at login. Check your desktop’s startup applications and try again."_s;
// Expected when the call returns normally but the status read afterwards is not the one asked for.
const QString kNotConfirmed = u"Your desktop hasn’t confirmed this change. Check your desktop’s startup applications."_s;

// The login item as the fake operations see it: each call counts, then sets the status it was
// told to leave behind and throws when asked to; a held call waits for `release`.
struct LoginItem {
    Status status = Status::disabled;
    int reads = 0;
    int registers = 0;
    int unregisters = 0;
    int opens = 0;
    // The default lets a plain `set(true)` succeed. A test that switches off sets this to
    // disabled, or the fake would report the item as still on.
    Status afterCall = Status::enabled;
    bool throws = false;
    // Null means that calls run through without waiting.
    std::shared_ptr<QPromise<void>> held;

    // Needs an earlier `holdCalls()`, because it dereferences `held`. Finishing the promise lets
    // the waiting call go on, and dropping it lets later calls pass without a wait.
    void release()
    {
        held->finish();
        held.reset();
    }

    QCoro::Task<void> call(int &counter)
    {
        // Counted before the wait, so a test can see that a held call has begun while it is still
        // pending.
        ++counter;
        if (held) {
            // The coroutine keeps its own handle on the future, so `release()` may drop the
            // promise while this call is still finishing.
            const SharedTask<void> released(held->future());
            co_await released;
        }
        // Set before the throw, because a call can fail and still change the status: the "register
        // failed" row goes from disabled to notFound.
        status = afterCall;
        if (throws)
            throw std::runtime_error("refused");
    }
};

// Wires a real setup to the fake login item. The closures capture `this` and look at `item` on
// each call, so a test may replace the whole item midway, but the model itself must stay where it
// was built. `setup` comes last because its initialiser uses `notifications`.
struct LaunchAtLoginModel {
    LoginItem item;
    std::shared_ptr<FakeActivationNotifications> notifications = std::make_shared<FakeActivationNotifications>();
    LaunchAtLoginSetup setup {
        [this] {
            ++item.reads;
            return item.status;
        },
        [this] { return item.call(item.registers); }, [this] { return item.call(item.unregisters); },
        [this] { ++item.opens; }, notifications
    };

    // Returns only when the update's task is done, so it must not start a change that a hold keeps
    // waiting.
    void set(bool enabled) { waitForTask(setup.setEnabled(enabled)); }
    // Holds the next call until `item.release()`.
    void holdCalls()
    {
        item.held = std::make_shared<QPromise<void>>();
        item.held->start();
    }
};
}

using namespace LaunchAtLoginSetupTest;

// Switching on registers only from disabled or notFound, and switching off unregisters only from
// enabled or requiresApproval. Unchecked and unavailable lead to no call in either direction.
TEST(LaunchAtLoginSetup, ChangesCallTheSystemOnlyWhenTheStatusAsksForIt)
{
    const struct {
        const char *name;
        Status status;
        bool wanted;
        bool registers;
        bool unregisters;
    } cases[] = {
        { "on while disabled", Status::disabled, true, true, false },
        { "on while not found", Status::notFound, true, true, false },
        { "off while enabled", Status::enabled, false, false, true },
        { "off while awaiting approval", Status::requiresApproval, false, false, true },
        { "on while enabled", Status::enabled, true, false, false },
        { "on while awaiting approval", Status::requiresApproval, true, false, false },
        { "off while disabled", Status::disabled, false, false, false },
        { "off while not found", Status::notFound, false, false, false },
        { "on while unchecked", Status::unchecked, true, false, false },
        { "off while unchecked", Status::unchecked, false, false, false },
        { "on while unavailable", Status::unavailable, true, false, false },
        { "off while unavailable", Status::unavailable, false, false, false },
    };
    for (const auto &change : cases) {
        SCOPED_TRACE(change.name);
        LaunchAtLoginModel model;
        // An earlier failure that left the same status behind: its line is on the row.
        model.item.status = Status::disabled;
        // The first change starts from disabled, so it does reach the fake's register call, which
        // leaves the row's status and throws. Without this error in place, the later check for no
        // error would prove nothing.
        model.item.afterCall = change.status;
        model.item.throws = true;
        model.set(true);
        ASSERT_EQ(model.setup.errorMessage(), kUpdateFailed);
        ASSERT_EQ(model.setup.status(), change.status);

        // Clears the counters and the throw, while the setup keeps its error line and its last
        // status. The counts below therefore belong to the second change alone.
        model.item = LoginItem();
        model.item.status = change.status;
        // Any call that is made ends in the wanted state, so a leftover error cannot come from
        // this second change.
        model.item.afterCall = change.wanted ? Status::enabled : Status::disabled;
        model.set(change.wanted);
        EXPECT_EQ(model.item.registers, change.registers ? 1 : 0);
        EXPECT_EQ(model.item.unregisters, change.unregisters ? 1 : 0);
        // Holds for the rows without a call too: asking for on while already enabled calls
        // nothing, yet the old error line goes.
        EXPECT_EQ(model.setup.errorMessage(), std::nullopt);
        EXPECT_FALSE(model.setup.isUpdating());
    }
}

// A throw gives the failure line. Otherwise the new status is compared with the wish:
// requiresApproval counts as on, so registering from disabled into it gives no error, while
// unregistering from enabled into notFound is not taken as confirmation.
TEST(LaunchAtLoginSetup, TheStatusReadAfterACallDecidesTheErrorLine)
{
    const struct {
        const char *name;
        Status before;
        bool wanted;
        Status after;
        bool throws;
        std::optional<QString> error;
    } cases[] = {
        { "registered", Status::disabled, true, Status::enabled, false, std::nullopt },
        { "registered, awaiting approval", Status::disabled, true, Status::requiresApproval, false, std::nullopt },
        { "registered, still off", Status::notFound, true, Status::notFound, false, kNotConfirmed },
        { "unregistered", Status::requiresApproval, false, Status::disabled, false, std::nullopt },
        { "unregistered, not found", Status::enabled, false, Status::notFound, false, kNotConfirmed },
        { "register failed", Status::disabled, true, Status::notFound, true, kUpdateFailed },
        { "unregister failed", Status::enabled, false, Status::enabled, true, kUpdateFailed },
    };
    for (const auto &change : cases) {
        SCOPED_TRACE(change.name);
        LaunchAtLoginModel model;
        model.item.status = change.before;
        model.item.afterCall = change.after;
        model.item.throws = change.throws;
        model.set(change.wanted);
        EXPECT_EQ(model.setup.status(), change.after) << "the status is read again after the call";
        EXPECT_EQ(model.setup.errorMessage(), change.error);
        EXPECT_FALSE(model.setup.isUpdating());
    }
}

TEST(LaunchAtLoginSetup, OneUpdateAtATimeAndNoReadsWhileItRuns)
{
    LaunchAtLoginModel model;
    model.setup.appeared();
    // Later counts are compared with this one, so the read made by `appeared()` does not matter to
    // them.
    const int readsBefore = model.item.reads;
    model.holdCalls();

    // The task runs up to the held call before control comes back, which is why the flag and the
    // register count can be checked without turning the event loop.
    QCoro::Task<void> first = model.setup.setEnabled(true);
    ASSERT_TRUE(model.setup.isUpdating());
    ASSERT_EQ(model.item.registers, 1);
    // This waits for the second change's own task while the first is still held, so the test could
    // not get past it if the second queued behind the first.
    model.set(false);
    EXPECT_EQ(model.item.unregisters, 0) << "a second change while one awaits returns at once";
    EXPECT_TRUE(model.setup.isUpdating());

    const int readsDuring = model.item.reads;
    EXPECT_EQ(readsDuring, readsBefore + 1) << "the update read the status once before its call";
    model.notifications->activate();
    // Delivers anything the activation queued before the reads are counted, so an unchanged count
    // is not just a late delivery.
    QCoreApplication::sendPostedEvents();
    model.setup.refresh();
    model.setup.openSettings();
    EXPECT_EQ(model.item.reads, readsDuring) << "activations and refreshes read nothing during an update";
    EXPECT_EQ(model.item.opens, 0);

    // Must come before the wait on `first`, whose call cannot finish while it is held.
    model.item.release();
    waitForTask(std::move(first));
    EXPECT_FALSE(model.setup.isUpdating());
    EXPECT_EQ(model.setup.status(), Status::enabled);
    const int readsAfter = model.item.reads;
    model.notifications->activate();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(model.item.reads, readsAfter + 1) << "the next activation after the update reads";
}

TEST(LaunchAtLoginSetup, AnErrorLineStaysThroughReadsOfTheSameStatus)
{
    LaunchAtLoginModel model;
    model.setup.appeared();
    // The failed call leaves the status at disabled, as it was, so the next activation reads the
    // same value and has no reason to drop the error.
    model.item.afterCall = Status::disabled;
    model.item.throws = true;
    model.set(true);
    ASSERT_EQ(model.setup.errorMessage(), kUpdateFailed);

    model.notifications->activate();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(model.setup.errorMessage(), kUpdateFailed);
    // Changes the item without any call from the setup, as if it had been switched on elsewhere. A
    // read that finds a different status clears the error.
    model.item.status = Status::enabled;
    model.notifications->activate();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(model.setup.status(), Status::enabled);
    EXPECT_EQ(model.setup.errorMessage(), std::nullopt);
}

TEST(LaunchAtLoginSetup, ReadsWhenItsRowAppearsAndObservesActivationOnlyWhileShown)
{
    LaunchAtLoginModel model;
    EXPECT_EQ(model.setup.status(), Status::unchecked);
    EXPECT_EQ(model.setup.explanation(), u"Checking startup applications…"_s);
    EXPECT_EQ(model.item.reads, 0) << "nothing is read before the row appears";

    // Each appearance reads, giving two, but the activation below adds only one more. A second
    // subscription would have made it four instead of three.
    model.setup.appeared();
    model.setup.appeared();
    EXPECT_EQ(model.item.reads, 2);
    model.notifications->activate();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(model.item.reads, 3) << "one subscription";

    // One disappearance ends the observation even after two appearances; they are not counted
    // against each other.
    model.setup.disappeared();
    model.notifications->activate();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(model.item.reads, 3);
}

TEST(LaunchAtLoginSetup, ExplanationsNameTheApplication)
{
    const struct {
        Status status;
        QString explanation;
    } cases[] = {
        { Status::disabled, u"Open Quorvantis when you log in to this computer."_s },
        { Status::enabled, u"Open Quorvantis when you log in to this computer."_s },
        { Status::notFound, u"Open Quorvantis when you log in to this computer."_s },
        { Status::requiresApproval, u"Off until you allow Quorvantis in your desktop’s startup applications."_s },
        { Status::unavailable, u"Launch at login is unavailable for this copy of Quorvantis."_s },
    };
    for (const auto &row : cases) {
        LaunchAtLoginModel model;
        model.item.status = row.status;
        // A refresh reads the status without the row having appeared, so the rows need no
        // activation set-up.
        model.setup.refresh();
        EXPECT_EQ(model.setup.explanation(), row.explanation);
    }
}

TEST(LaunchAtLoginSetup, ThePreviewFlipsWithoutAnErrorLine)
{
    const auto preview = LaunchAtLoginSetup::preview();
    preview->appeared();
    EXPECT_EQ(preview->status(), Status::disabled);
    // Covers off to on, on to off and back again, so a preview that could only switch on would
    // fail.
    for (const bool wanted : { true, false, true }) {
        waitForTask(preview->setEnabled(wanted));
        EXPECT_EQ(preview->isEnabled(), wanted);
        EXPECT_EQ(preview->errorMessage(), std::nullopt);
    }
}
