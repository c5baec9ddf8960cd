// SPDX-License-Identifier: GPL-3.0-or-later
// Quitting, closing the window, a second launch and opened URLs, on the launched delegate with the
// real update coordinator and a session over the scripted driver.
#include <QuorvantisApp/launch/ApplicationDelegate.h>
#include <QuorvantisApp/launch/InstanceDirectory.h>
#include <QuorvantisApp/window/CompactRecordingPanel.h>
#include <QuorvantisProduct/model/ScopedWorkTicket.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisProduct/update/ProductUpdaterCoordinator.h>

#include <tests/QuorvantisApp/TestLaunch.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeSessionDriver.h>
#include <tests/support/StandInCopy.h>

#include <QuorvantisPlatform/linux/OpenedUrlForwarder.h>

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <QMainWindow>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace ApplicationTerminationTest {
using Member = FakeSessionDriver::Member;

// Puts quits, closed windows, reopenings and opened URLs to a launched delegate and checks when it
// terminates and what it has closed by then. RunningApplication performs the launch and, outside
// the preview, gives the session a scripted driver that can answer, hold or fail the preparation
// for quitting. A quit waits for the session to be idle, has the driver prepare, and then
// terminates or keeps the application open with a message. Polls and waits run on the launch's
// scheduler, whose virtual time passes when a test advances it, while runUntil turns the real
// event loop. The blocks build their own application, so one quit leaves nothing to the next.
const QString kBusy = u"Finish recording and wait for current work to complete before updating or quitting."_s;
const QString kCleanup = u"Quorvantis could not finish saving its state. The app has been kept open."_s;
const QUrl kCallback(u"com.quorvantis.app://oauth/callback?code=abc&state=xyz"_s);
// Has the scheme takeCallbacks accepts, just as kCallback has, so its absence from handedURLs
// shows that delivery stopped at the first URL taken.
const QUrl kSecondCallback(u"com.quorvantis.app://oauth/callback?code=def&state=uvw"_s);

// A launched application whose session runs on the scripted driver (in normal mode).
struct RunningApplication {
    // A preview, which includes the self-check, keeps the driver its launch made. Otherwise the
    // replacement is settled here, so a test starts with the scripted driver in use. The check is
    // an EXPECT because GoogleTest's fatal assertions cannot be used in a constructor.
    explicit RunningApplication(QStringList flags = {})
        : launch(std::move(flags))
    {
        launch.finishLaunching();
        if (!session().isPreview()) {
            // The launch's Library first ends its refresh, so that the driver it retires is ready.
            EXPECT_TRUE(launch.settleLaunch());
            session().replaceDriver(driver);
            settle();
        }
    }

    ProductSession &session() const { return launch.session(); }
    ApplicationDelegate &delegate() const { return *launch.delegate; }
    QMainWindow &window() const { return *launch.delegate->window(); }

    // Sets the session's snapshot directly, without the driver. The snapshot is a new one, so
    // everything in it but the phase goes back to its default.
    void setPhase(RecordingPhase phase) const
    {
        SessionSnapshot snapshot;
        snapshot.phase = phase;
        session().setSnapshot(snapshot);
    }
    void capture() const { setPhase(RecordingPhase::recording); }
    // Starts from the session's current preferences, so that the other settings keep their values.
    void setShowMenuBar(bool shows) const
    {
        ProductPreferences preferences = session().preferences();
        preferences.showMenuBar = shows;
        session().setPreferences(preferences);
    }
    // The session's and the coordinator's next turns.
    void settle()
    {
        // Work the scheduler runs can post an event, and the event can schedule more work, so one
        // round may not reach the end of such a chain. Unlike pass, this does not advance the
        // clock.
        for (int round = 0; round < 3; ++round) {
            launch.scheduler.runPending();
            QCoreApplication::processEvents();
        }
    }
    // `duration` of virtual time passing in steps, the event loop turning between them.
    void pass(std::chrono::milliseconds duration)
    {
        // Time passes in whole steps, so a duration is rounded up to the next 10 ms: 249 ms would
        // take 25 steps and pass 250. A test that needs a finer limit advances the scheduler
        // itself. A duration of zero does nothing.
        constexpr std::chrono::milliseconds step { 10 };
        for (std::chrono::milliseconds passed { 0 }; passed < duration; passed += step) {
            launch.scheduler.advance(step);
            QCoreApplication::processEvents();
        }
    }
    bool controlSocketExists() const { return QFileInfo::exists(launch.stateFile(u"control/control.sock"_s)); }
    bool openedUrlSocketExists() const
    {
        // This socket is in the instance directory, the one secondLaunch gives the forwarder, and
        // not in the state folder with the control socket.
        return QFileInfo::exists(QDir(instanceDirectory()).filePath(u"opened-urls.sock"_s));
    }
    // A second instance launched with `urls` hands them over (on a thread of its own, as it would
    // block this one); true once it was acknowledged and the delegate has run.
    bool secondLaunch(const QStringList &urls)
    {
        // The list is copied into the task, since the task can still be running after this method
        // has given up waiting and returned.
        QFuture<bool> forwarded = QtConcurrent::run(
            [urls] { return forwardOpenedUrls(instanceDirectory(), urls) == OpenedUrlHandOver::acknowledged; });
        // The scheduler is run at each check of the condition, because this thread has to do the
        // delegate's part while the other one waits for the acknowledgement.
        const bool ended = runUntil([&] {
            launch.scheduler.runPending();
            return forwarded.isFinished();
        }, std::chrono::seconds(10));
        // The listener hands the message on before it acknowledges.
        launch.scheduler.runPending();
        // The order matters: result() blocks until the task ends, so after a wait that ran out it
        // must not be reached.
        return ended && forwarded.result();
    }
    // What the URL client was handed, and which of those it takes.
    void takeCallbacks()
    {
        // The URL is noted before it is judged, so handedURLs also holds those the client refused.
        // The answer depends on the scheme alone.
        launch.delegate->receiveOpenedURL = [this](const QUrl &url) {
            handedURLs.append(url);
            return url.scheme() == kCallback.scheme();
        };
    }

    TestLaunch launch;
    // Shared with the session, so a test can still script its answers and read its calls after the
    // constructor has handed it over. In a preview it is made but not installed.
    std::shared_ptr<FakeSessionDriver> driver = std::make_shared<FakeSessionDriver>();
    QList<QUrl> handedURLs;
};

TEST(ApplicationTermination, EveryQuitGoesThroughTheHandshake)
{
    {
        SCOPED_TRACE("a preview session quits at once");
        RunningApplication preview({ u"--preview"_s });
        // The reply "now" means that termination is complete when the call returns, so no event
        // loop is turned before the next check.
        EXPECT_EQ(preview.delegate().requestTermination(), TerminationReply::now);
        EXPECT_TRUE(preview.delegate().hasTerminated());
    }
    {
        SCOPED_TRACE("a build without an updater quits at once");
        RunningApplication application;
        application.session().updater = nullptr;
        EXPECT_EQ(application.delegate().requestTermination(), TerminationReply::now);
        EXPECT_TRUE(application.delegate().hasTerminated());
        // Without an updater the quit does not go through the driver's preparation at all.
        EXPECT_TRUE(application.driver->callsOf(Member::prepareForApplicationTermination).isEmpty());
    }
    {
        SCOPED_TRACE("a quit during a capture waits for its end, saying why, and then quits");
        RunningApplication application;
        application.capture();
        EXPECT_EQ(application.delegate().requestTermination(), TerminationReply::later);
        application.settle();
        // Long enough for several idle polls, so a quit that did not look at the phase would have
        // happened by now.
        application.pass(std::chrono::seconds(2));
        EXPECT_FALSE(application.delegate().hasTerminated());
        EXPECT_EQ(application.session().errorMessage(), kBusy);
        EXPECT_EQ(application.session().snapshot().phase, RecordingPhase::recording);
        EXPECT_TRUE(application.controlSocketExists());
        // The recording has stopped but its result is still being worked on, which counts as busy
        // just as the capture does.
        application.setPhase(RecordingPhase::finalizing);
        application.pass(std::chrono::seconds(2));
        EXPECT_FALSE(application.delegate().hasTerminated());
        EXPECT_EQ(application.session().errorMessage(), kBusy) << "the quit still waits";
        application.setPhase(RecordingPhase::ready);
        // One interval is enough for the waiting quit to notice the idle session; the preparation
        // that follows is left to runUntil.
        application.pass(ProductUpdaterCoordinator::idlePollInterval);
        EXPECT_TRUE(runUntil([&] { return application.delegate().hasTerminated(); }));
        EXPECT_FALSE(application.controlSocketExists());
    }
    {
        SCOPED_TRACE("an idle quit prepares once, then terminates");
        RunningApplication application;
        ASSERT_TRUE(application.controlSocketExists());
        ASSERT_TRUE(application.openedUrlSocketExists());
        // Set before the quit is requested, so that the preparation stays unanswered and the state
        // between request and reply can be examined.
        application.driver->answer(Member::prepareForApplicationTermination).holds = true;
        EXPECT_EQ(application.delegate().requestTermination(), TerminationReply::later);
        EXPECT_EQ(application.delegate().requestTermination(), TerminationReply::later) << "a second quick quit";
        ASSERT_TRUE(runUntil([&] { return application.driver->heldCalls(Member::prepareForApplicationTermination) == 1; }));
        EXPECT_FALSE(application.delegate().hasTerminated()) << "not before the reply";
        // The vault has to stay open while the preparation is pending, since a failure would keep
        // the application in use.
        EXPECT_FALSE(application.launch.cloud->vaultClosed);
        application.driver->release(Member::prepareForApplicationTermination);
        ASSERT_TRUE(runUntil([&] { return application.delegate().hasTerminated(); }));
        // The second quit joined the one under way, so the driver was asked to prepare just once.
        EXPECT_EQ(application.driver->callsOf(Member::prepareForApplicationTermination).size(), 1);
        EXPECT_FALSE(application.controlSocketExists());
        EXPECT_FALSE(application.openedUrlSocketExists());
        EXPECT_TRUE(application.launch.cloud->vaultClosed);
    }
    {
        SCOPED_TRACE("a failed preparation keeps the application open");
        RunningApplication application;
        application.driver->answer(Member::prepareForApplicationTermination).failure = u"The Library could not be saved."_s;
        EXPECT_EQ(application.delegate().requestTermination(), TerminationReply::later);
        ASSERT_TRUE(runUntil([&] { return application.session().errorMessage().has_value(); }));
        // More turns after the message has appeared, so that a termination following the failure
        // would show in the checks below.
        application.settle();
        EXPECT_EQ(application.session().errorMessage(), kCleanup);
        EXPECT_FALSE(application.delegate().hasTerminated());
        // The session has to leave this state, or the application would stay open while still
        // counting as about to quit.
        EXPECT_FALSE(application.session().isPreparingToTerminate());
        EXPECT_TRUE(application.controlSocketExists());
    }
}

// A termination signal, or the last window closed, while the session's background work is in
// flight (as the launch's Library read is, right after the window shows) waits for it instead of
// being refused as busy; it gives up waiting after a while and asks then. A capture refuses it at
// once.
TEST(ApplicationTermination, ATerminationSignalWaitsForTheBackgroundWork)
{
    {
        SCOPED_TRACE("the quit follows the end of the work");
        RunningApplication application;
        // The ticket stands for work in progress until it is destroyed; the optional lets the test
        // end that work at a chosen moment with reset().
        std::optional<ScopedWorkTicket> work(application.session().backgroundWork());
        application.delegate().requestTerminationOnceSettled();
        // A repeated signal must not lead to a second quit, which the single preparation counted
        // at the end confirms.
        application.delegate().requestTerminationOnceSettled();
        application.pass(std::chrono::seconds(1));
        EXPECT_FALSE(application.delegate().hasTerminated());
        // No busy message while the wait is still within its limit; an ordinary quit would have
        // shown it here.
        EXPECT_EQ(application.session().errorMessage(), std::nullopt);
        work.reset();
        application.pass(std::chrono::milliseconds(100));
        EXPECT_TRUE(runUntil([&] { return application.delegate().hasTerminated(); }));
        EXPECT_EQ(application.driver->callsOf(Member::prepareForApplicationTermination).size(), 1);
    }
    {
        SCOPED_TRACE("work that goes on past the wait says why, and the quit follows its end");
        RunningApplication application;
        std::optional<ScopedWorkTicket> work(application.session().backgroundWork());
        application.delegate().requestTerminationOnceSettled();
        // Goes 100 ms past the limit. The signal then turns into an ordinary quit, which finds the
        // work still running, shows the busy message and keeps waiting for idle.
        application.pass(ApplicationDelegate::kSignalledTerminationWait + std::chrono::milliseconds(100));
        EXPECT_FALSE(application.delegate().hasTerminated());
        EXPECT_EQ(application.session().errorMessage(), kBusy);
        work.reset();
        application.pass(ProductUpdaterCoordinator::idlePollInterval);
        EXPECT_TRUE(runUntil([&] { return application.delegate().hasTerminated(); }));
    }
    {
        SCOPED_TRACE("the last window closed without a tray quits once the work ends");
        RunningApplication application;
        // With the menu-bar item off there is nothing to bring the window back from, so closing it
        // is meant as a quit.
        application.setShowMenuBar(false);
        std::optional<ScopedWorkTicket> work(application.session().backgroundWork());
        application.window().close();
        application.delegate().lastWindowClosed();
        application.pass(std::chrono::seconds(1));
        EXPECT_FALSE(application.delegate().hasTerminated());
        work.reset();
        application.pass(std::chrono::milliseconds(100));
        EXPECT_TRUE(runUntil([&] { return application.delegate().hasTerminated(); }));
    }
    for (const bool signalled : {true, false}) {
        SCOPED_TRACE(signalled ? "a signal while the keyring's unlock is awaited quits at once, the vault closed"
                               : "so does the menus' Quit");
        RunningApplication application;
        // Held to the end of the block, so the quit has to happen although the work has not ended.
        // Without the keyring state set below, this ticket would make it wait.
        const ScopedWorkTicket work(application.session().backgroundWork());
        application.session().setWaitingForKeyring(true);
        if (signalled)
            application.delegate().requestTerminationOnceSettled();
        else
            application.delegate().quit();
        // Checked straight after the request, with no turn of the scheduler or the event loop in
        // between.
        EXPECT_TRUE(application.delegate().hasTerminated());
        EXPECT_TRUE(application.launch.cloud->vaultClosed);
    }
    {
        SCOPED_TRACE("a capture says at once that the quit waits for it");
        RunningApplication application;
        const ScopedWorkTicket work(application.session().backgroundWork());
        application.capture();
        // Background work alone would be waited for in silence, as in the first block. The capture
        // beside it is what brings the message at once, so no time is passed before the check.
        application.delegate().requestTerminationOnceSettled();
        EXPECT_EQ(application.session().errorMessage(), kBusy);
        EXPECT_FALSE(application.delegate().hasTerminated());
    }
}

// A logout during a capture is called off, since it would end the capture, but the quit it asked
// for is kept and happens once the capture is done; an idle session quits at once.
TEST(ApplicationTermination, TheDesktopsLogoutIsCancelledWhileTheQuitWaitsWhichHappensAfterwards)
{
    {
        SCOPED_TRACE("during a capture");
        RunningApplication application;
        int cancels = 0;
        application.capture();
        // The callback is how the delegate calls the logout off. It has to run before
        // commitDataRequested returns, because the count is read directly after.
        application.delegate().commitDataRequested([&cancels] { ++cancels; });
        EXPECT_EQ(cancels, 1);
        application.delegate().commitDataRequested([&cancels] { ++cancels; });
        EXPECT_EQ(cancels, 2) << "a second logout while the quit waits";
        application.pass(std::chrono::seconds(1));
        EXPECT_FALSE(application.delegate().hasTerminated());

        // No further logout or quit is requested from here on; the termination comes from the
        // request kept since the first logout.
        application.setPhase(RecordingPhase::ready);
        application.pass(ProductUpdaterCoordinator::idlePollInterval);
        EXPECT_TRUE(runUntil([&] { return application.delegate().hasTerminated(); }));
    }
    {
        SCOPED_TRACE("idle");
        RunningApplication application;
        int cancels = 0;
        application.delegate().commitDataRequested([&cancels] { ++cancels; });
        // Zero cancels together with the termination below show that the logout may go on while
        // the application quits on its own.
        EXPECT_EQ(cancels, 0) << "an idle session prepares and quits";
        EXPECT_TRUE(runUntil([&] { return application.delegate().hasTerminated(); }));
    }
}

TEST(ApplicationTermination, ClosingTheWindow)
{
    struct Case {
        const char *name;
        bool busy;
        bool showMenuBar;
        bool trayAvailable;
        bool quits;
    };
    // An idle application stays open just when the item is on and a tray can show it. The busy row
    // has neither, which would make an idle one quit, so the capture alone must be what keeps it
    // open.
    const Case cases[] = {
        { "idle, the menu-bar item off", false, false, true, true },
        { "idle, the item on but no tray", false, true, false, true },
        { "idle, the item on and a tray", false, true, true, false },
        { "busy, whatever the item", true, false, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunningApplication application;
        // The tray and the preference are set before the window is closed, since the closing is
        // judged by them.
        application.launch.tray.set(c.trayAvailable);
        application.setShowMenuBar(c.showMenuBar);
        if (c.busy)
            application.capture();
        ASSERT_TRUE(application.window().isVisible());

        application.window().close();
        if (c.busy) {
            EXPECT_TRUE(application.session().isCompact()) << "the compact panel instead";
            EXPECT_TRUE(application.delegate().compactPanel().isVisible());
            // The window is kept, only hidden while compact.
            EXPECT_EQ(application.delegate().window(), &application.window());
        } else {
            EXPECT_FALSE(application.window().isVisible());
            EXPECT_FALSE(application.session().isCompact());
        }
        // What the desktop does once no window of ours is left on screen.
        application.delegate().lastWindowClosed();
        // The delegate's answer is compared on its own as well as the termination, so a failure
        // tells a wrong decision from a decision that was not carried out.
        EXPECT_EQ(application.delegate().applicationShouldTerminateAfterLastWindowClosed(), c.quits);
        // For the rows that stay open this holds at the first check and waits for nothing. The
        // settling and the second look below give a mistaken quit the time to show itself.
        EXPECT_TRUE(runUntil([&] { return application.delegate().hasTerminated() == c.quits; }));
        application.settle();
        EXPECT_EQ(application.delegate().hasTerminated(), c.quits);
    }
}

TEST(ApplicationTermination, ASecondLaunchReopens)
{
    {
        SCOPED_TRACE("compact and busy: the panel again");
        RunningApplication application;
        application.capture();
        // The capture has to come before the reopening: with an idle session the reopening leaves
        // compact mode, as the next block shows.
        application.session().setCompact(true);
        // Hidden by hand, so that its being visible again can come from the reopening alone.
        application.delegate().compactPanel().hide();
        EXPECT_FALSE(application.delegate().applicationShouldHandleReopen());
        EXPECT_TRUE(application.delegate().compactPanel().isVisible());
        EXPECT_FALSE(application.window().isVisible());
        EXPECT_TRUE(application.session().isCompact());
    }
    {
        SCOPED_TRACE("compact and idle: the main window");
        RunningApplication application;
        application.session().setCompact(true);
        EXPECT_FALSE(application.delegate().applicationShouldHandleReopen());
        EXPECT_FALSE(application.session().isCompact());
        EXPECT_TRUE(application.window().isVisible());
        EXPECT_FALSE(application.delegate().compactPanel().isVisible());
    }
    {
        SCOPED_TRACE("a second launch without URLs brings a closed window back, with URLs hands them on");
        RunningApplication application;
        application.takeCallbacks();
        application.window().close();
        ASSERT_FALSE(application.window().isVisible());
        // An empty list is still a message: the running application acknowledges it and takes it
        // as a wish to see the window.
        EXPECT_TRUE(application.secondLaunch({}));
        EXPECT_TRUE(application.window().isVisible());

        // Closed once more, so that the visible window at the end is the work of the launch with a
        // URL and not of the one before.
        application.window().close();
        EXPECT_TRUE(application.secondLaunch({ kCallback.toString() }));
        EXPECT_EQ(application.handedURLs, QList<QUrl> { kCallback });
        EXPECT_TRUE(application.window().isVisible());
    }
    {
        SCOPED_TRACE("the self-check shows nothing");
        RunningApplication checking({ u"--check-ui"_s });
        checking.capture();
        // Busy and compact is the state in which a normal application would show the panel, so its
        // staying hidden comes from the self-check.
        checking.session().setCompact(true);
        EXPECT_FALSE(checking.delegate().applicationShouldHandleReopen());
        EXPECT_FALSE(checking.window().isVisible());
        checking.delegate().applicationDidBecomeActive();
        EXPECT_FALSE(checking.delegate().compactPanel().isVisible());
    }
}

TEST(ApplicationTermination, OpenedURLsGoToTheAccountClient)
{
    {
        SCOPED_TRACE("a callback while compact leaves compact mode; a second one is ignored");
        RunningApplication application;
        application.takeCallbacks();
        application.session().setCompact(true);
        // The URLs are offered in order until one is taken. The first is refused by its scheme,
        // the second is accepted, and the third is not offered, so handedURLs ends with two
        // entries.
        application.delegate().applicationOpenURLs({ QUrl(u"https://example.com/"_s), kCallback, kSecondCallback });
        EXPECT_EQ(application.handedURLs, (QList<QUrl> { QUrl(u"https://example.com/"_s), kCallback }));
        EXPECT_FALSE(application.session().isCompact());
        EXPECT_TRUE(application.window().isVisible());
    }
    {
        SCOPED_TRACE("a URL the client does not take changes nothing");
        RunningApplication application;
        application.takeCallbacks();
        application.session().setCompact(true);
        // The client is asked, as the one entry shows, but a refusal must not disturb what the
        // user has on screen.
        application.delegate().applicationOpenURLs({ QUrl(u"https://example.com/"_s) });
        EXPECT_EQ(application.handedURLs.size(), 1);
        EXPECT_TRUE(application.session().isCompact());
        EXPECT_FALSE(application.window().isVisible());
    }
    {
        SCOPED_TRACE("the preview ignores every URL");
        RunningApplication preview({ u"--preview"_s });
        preview.session().setCompact(true);
        preview.delegate().applicationOpenURLs({ kCallback });
        EXPECT_TRUE(preview.session().isCompact());
    }
    {
        SCOPED_TRACE("the URLs of the first launch, after the launch");
        // A plain TestLaunch, since takeCallbacks would replace the receiver this block is about.
        // The URL comes in as a launch argument, as it does when a link starts the application.
        TestLaunch launch({ kCallback.toString() });
        launch.finishLaunching();
        EXPECT_EQ(launch.cloud->openedURLs, QList<QUrl> { kCallback }) << "through the account client the launch made";
    }
}

TEST(ApplicationTermination, ActivationWhileCompactAndBusyActivatesThePanel)
{
    RunningApplication application;
    application.capture();
    application.session().setCompact(true);
    application.delegate().compactPanel().hide();
    application.delegate().applicationDidBecomeActive();
    EXPECT_TRUE(application.delegate().compactPanel().isVisible());
    // The window system grants activation some time after it is requested, so this is waited for,
    // while visibility can be checked at once.
    EXPECT_TRUE(runUntil([&] { return application.delegate().compactPanel().isActiveWindow(); }));

    // The same steps without a capture. The one difference is that this session is idle, so the
    // hidden panel has to stay hidden.
    RunningApplication idle;
    idle.session().setCompact(true);
    idle.delegate().compactPanel().hide();
    idle.delegate().applicationDidBecomeActive();
    EXPECT_FALSE(idle.delegate().compactPanel().isVisible());
}

}

namespace ApplicationTerminationTest {

// An installed update's relaunch as the updater hands it over: the coordinator holds it back
// until the session is idle, then the delegate quits through the ordinary handshake and starts
// the new copy once the application is terminating.
TEST(ApplicationTermination, AnInstalledUpdateRelaunchesThroughTheQuitHandshake)
{
    // A start together with the state of the application at that very moment. The sockets and the
    // termination are noted inside the call, because looked at afterwards they would not show
    // whether they came before the start.
    struct Start {
        QString program;
        QStringList arguments;
        bool controlSocketThere;
        bool openedUrlSocketThere;
        bool terminated;
    };
    enum class Quit { accepted, refused };
    struct Case {
        const char *name;
        bool busyAtFirst;
        Quit quit;
    };
    const Case cases[] = {
        {"idle", false, Quit::accepted},
        {"busy, then idle", true, Quit::accepted},
        {"the quit is refused", false, Quit::refused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunningApplication application;
        StandInCopy copy("2.0");
        QList<Start> starts;
        // Takes the place of starting a process, so no second application runs and the test can
        // examine what would have been started.
        application.launch.services.startInNewSession = [&](const QString &program, const QStringList &arguments) {
            starts.append({program, arguments, application.controlSocketExists(), application.openedUrlSocketExists(),
                           application.delegate().hasTerminated()});
        };
        if (c.quit == Quit::refused)
            application.driver->answer(Member::prepareForApplicationTermination).failure = u"The Library could not be saved."_s;
        if (c.busyAtFirst)
            application.capture();
        ASSERT_TRUE(application.controlSocketExists());
        ASSERT_TRUE(application.openedUrlSocketExists());

        int calls = 0;
        // The coordinator keeps this callable and runs it once the session is idle. It gives the
        // new copy's path to the delegate, which then begins its own quit, so the relaunch passes
        // through two waits: the coordinator's and the handshake's.
        application.session().updater->postponeInstallation([&] {
            ++calls;
            application.delegate().relaunchAfterTermination(copy.path());
        });
        application.settle();
        if (c.busyAtFirst) {
            EXPECT_EQ(calls, 0) << "held back while the capture runs";
            application.setPhase(RecordingPhase::ready);
            // The capture is over, but the session is looked at again just at the next poll. After
            // 249 ms the callable has not run; the last millisecond makes 250 and it runs. The
            // scheduler is advanced directly because pass would round 249 up to 250.
            application.launch.scheduler.advance(std::chrono::milliseconds(249));
            EXPECT_EQ(calls, 0) << "until the next idle poll";
            application.launch.scheduler.advance(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(calls, 1);
        application.settle();

        if (c.quit == Quit::refused) {
            ASSERT_TRUE(runUntil([&] { return application.session().errorMessage().has_value(); }));
            application.settle();
            EXPECT_FALSE(application.delegate().hasTerminated());
            EXPECT_TRUE(starts.isEmpty());
            EXPECT_EQ(copy.bytes(), StandInCopy::script("2.0")) << "the new copy stays for the next start";
            // A later quit of the user's is an ordinary one.
            application.driver->answer(Member::prepareForApplicationTermination).failure.reset();
            application.delegate().requestTermination();
            ASSERT_TRUE(runUntil([&] { return application.delegate().hasTerminated(); }));
            // The refused quit also dropped the relaunch it was to carry out; otherwise this quit
            // would start a copy the user did not ask for.
            EXPECT_TRUE(starts.isEmpty());
            continue;
        }
        ASSERT_TRUE(runUntil([&] { return application.delegate().hasTerminated(); }));
        EXPECT_EQ(application.driver->callsOf(Member::prepareForApplicationTermination).size(), 1);
        ASSERT_EQ(starts.size(), 1);
        EXPECT_EQ(starts.first().program, copy.path());
        EXPECT_EQ(starts.first().arguments, QStringList()) << "a normal launch";
        // Both sockets are gone and the termination is complete before the start, so the new copy
        // does not meet a running instance at the same paths and hand its launch over to it.
        EXPECT_FALSE(starts.first().controlSocketThere);
        EXPECT_FALSE(starts.first().openedUrlSocketThere);
        EXPECT_TRUE(starts.first().terminated);
        // Another request after the termination must not repeat the start.
        application.delegate().requestTermination();
        EXPECT_EQ(starts.size(), 1) << "once";
    }
}

}
