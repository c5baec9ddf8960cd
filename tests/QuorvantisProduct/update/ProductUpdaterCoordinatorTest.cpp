// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/model/ProductUpdateSafety.h>
#include <QuorvantisProduct/model/ScopedWorkTicket.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisProduct/update/ProductUpdaterCoordinator.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/FakeSessionDriver.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace ProductUpdaterCoordinatorTest {
using Member = FakeSessionDriver::Member;

// Serves two cases: the coordinator's message when a check is refused, and the session's error
// while a quit waits for work to end.
const QString busy = u"Finish recording and wait for current work to complete before updating or quitting."_s;
// Appears on the session when the preparation for quitting failed.
const QString cleanup = u"Quorvantis could not finish saving its state. The app has been kept open."_s;
// Expected only when the updater could not start. A refused configuration gives no message at
// first.
const QString startFailed = u"Updates are unavailable. Reinstall Quorvantis from its official release."_s;
const QString heldBack = u"The update will install after current work finishes."_s;
const QString cycleFailed = u"The update could not be completed. Your current app has been kept."_s;

// What the updater was asked, shared with the test so that it outlives the coordinator's copy.
struct UpdaterRecord {
    bool canStartCheck = true;
    bool checksAutomatically = false;
    int permissionQuestions = 0;
    int userChecks = 0;
    // Set by the updater's destructor. The record is shared, so the test can still read it once
    // the updater is gone.
    bool released = false;
};

class RecordingUpdater final : public ProductUpdaterBackend {
public:
    explicit RecordingUpdater(std::shared_ptr<UpdaterRecord> record)
        : m_record(std::move(record))
    {
    }
    ~RecordingUpdater() override { m_record->released = true; }

    bool canStartCheck() const override
    {
        // Counting works in a const method because the record is reached through a pointer. The
        // count shows whether the coordinator consulted the updater at all.
        ++m_record->permissionQuestions;
        return m_record->canStartCheck;
    }
    bool checksAutomatically() const override { return m_record->checksAutomatically; }
    void setChecksAutomatically(bool checks) override { m_record->checksAutomatically = checks; }
    void startUserCheck() override { ++m_record->userChecks; }

private:
    std::shared_ptr<UpdaterRecord> m_record;
};

// One value for each outcome that the backend factory can report to the coordinator.
enum class UpdaterSetUp { refused, startFailed, started };

// A real session over the scripted driver, on virtual time, and a coordinator over it whose
// announcements are counted.
struct UpdaterFixture {
    // Builds the session first and then the coordinator over it. The session's configuration uses
    // `driver` and `scheduler`, so both must be declared before `session`.
    explicit UpdaterFixture(UpdaterSetUp setUp = UpdaterSetUp::started, bool isPreview = false)
        : session(std::make_unique<ProductSession>(ProductSession::Configuration {
              .driver = driver,
              .isPreview = isPreview,
              // The desktop's own set-ups are not asked, whatever the mode.
              .accessibilitySetup = AccessibilitySetup::preview(),
              .launchAtLoginSetup = LaunchAtLoginSetup::preview(),
              .scheduler = &scheduler,
          }))
    {
        // Taken between building the session and the coordinator, so that timers the session may
        // hold are not put down to the coordinator.
        timersWithoutCoordinator = scheduler.pendingTimers();
        coordinator = std::make_unique<ProductUpdaterCoordinator>(
            *session, scheduler,
            [this, setUp](ProductUpdaterCoordinator &, bool preview) -> ProductUpdaterCoordinator::BackendStart {
                // Records the flag the factory was handed, which shows that the session's preview
                // mode reaches it.
                factoryIsPreview = preview;
                switch (setUp) {
                case UpdaterSetUp::refused:
                    return ProductUpdaterCoordinator::UpdatesRefused {};
                case UpdaterSetUp::startFailed:
                    return ProductUpdaterCoordinator::UpdaterStartFailed {};
                case UpdaterSetUp::started:
                    break;
                }
                return std::make_unique<RecordingUpdater>(updater);
            });
        // Connected after construction, so `changes` counts only what is announced from here on.
        QObject::connect(coordinator.get(), &ProductUpdaterCoordinator::changed, [this] { ++changes; });
    }

    void setPhase(RecordingPhase phase)
    {
        // Starts from a default snapshot each time, so nothing but the phase is carried into the
        // session.
        SessionSnapshot snapshot;
        snapshot.phase = phase;
        session->setSnapshot(snapshot);
    }

    // Lets a launched task take its first step.
    static void runLaunched() { QCoreApplication::processEvents(); }

    FakeScheduler scheduler;
    std::shared_ptr<FakeSessionDriver> driver = std::make_shared<FakeSessionDriver>();
    // Held by pointer so that a test can destroy the session while the coordinator lives on, as
    // the "session gone" rows do.
    std::unique_ptr<ProductSession> session;
    std::shared_ptr<UpdaterRecord> updater = std::make_shared<UpdaterRecord>();
    // Declared after the session, the driver and the scheduler, so it is destroyed before them
    // when the fixture goes.
    std::unique_ptr<ProductUpdaterCoordinator> coordinator;
    // Stays empty if the factory is not called, so comparing it with either flag would fail.
    std::optional<bool> factoryIsPreview;
    std::size_t timersWithoutCoordinator = 0;
    int changes = 0;
};

// The replies a quit request was given, in order.
struct Replies {
    std::function<void(bool)> callback()
    {
        return [this](bool quits) { given.append(quits); };
    }
    // A list rather than a single value, so that a second reply to the same request would be
    // noticed.
    QList<bool> given;
};

// Only a started updater makes checks possible and arms one timer. A refused configuration and a
// failed start differ in the message alone, and preview mode changes none of this.
TEST(ProductUpdaterCoordinatorTest, TheSetUpDecidesAvailabilityAndArmsThePollOnlyWhenStarted)
{
    struct Case {
        const char *name;
        UpdaterSetUp setUp;
        bool isAvailable;
        std::optional<QString> message;
        std::size_t armedTimers;
    };
    const Case cases[] = {
        {"refused configuration", UpdaterSetUp::refused, false, std::nullopt, 0},
        {"updater failed to start", UpdaterSetUp::startFailed, false, startFailed, 0},
        {"updater started", UpdaterSetUp::started, true, std::nullopt, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool isPreview : {false, true}) {
            UpdaterFixture fixture(c.setUp, isPreview);
            EXPECT_EQ(fixture.factoryIsPreview, isPreview);
            EXPECT_EQ(fixture.coordinator->isAvailable(), c.isAvailable);
            EXPECT_EQ(fixture.coordinator->message(), c.message);
            EXPECT_EQ(fixture.coordinator->canCheck(), c.isAvailable);
            // Subtracts the session's own timers, leaving those that the coordinator armed.
            EXPECT_EQ(fixture.scheduler.pendingTimers() - fixture.timersWithoutCoordinator, c.armedTimers);
        }
    }

    // A check asked of an unavailable coordinator is refused with the busy sentence.
    UpdaterFixture refused(UpdaterSetUp::refused);
    refused.coordinator->checkForUpdates();
    EXPECT_EQ(refused.coordinator->message(), busy);
    EXPECT_EQ(refused.changes, 1);
    // An unavailable coordinator ignores a reported version, so no offer appears that could not be
    // followed.
    refused.coordinator->foundUpdate(u"2.0.0"_s);
    EXPECT_FALSE(refused.coordinator->hasAvailableUpdate());
}

// Compares `canCheck()`, `admitUpdateCheck()` and `checkForUpdates()` under the same broken
// condition. The first and last also need the updater's consent, whereas admission rests on the
// coordinator's own conditions, so only the "updater refuses" row has different answers.
TEST(ProductUpdaterCoordinatorTest, ChecksOnlyWhileIdleAndAsksTheUpdaterLast)
{
    const auto nothing = [](UpdaterFixture &) {};
    struct Case {
        const char *name;
        UpdaterSetUp setUp;
        std::function<void(UpdaterFixture &)> arrange;
        bool canCheck;
        bool admits;
    };
    // One condition broken per row, in the order they are tested.
    const Case cases[] = {
        {"all hold", UpdaterSetUp::started, nothing, true, true},
        {"not available", UpdaterSetUp::refused, nothing, false, false},
        {"installation held back", UpdaterSetUp::started,
         [](UpdaterFixture &fixture) { fixture.coordinator->postponeInstallation([] {}); }, false, false},
        {"session gone", UpdaterSetUp::started, [](UpdaterFixture &fixture) { fixture.session.reset(); }, false, false},
        {"preparing to quit", UpdaterSetUp::started,
         [](UpdaterFixture &fixture) { ASSERT_TRUE(fixture.session->beginApplicationTermination()); }, false, false},
        {"recording", UpdaterSetUp::started, [](UpdaterFixture &fixture) { fixture.setPhase(RecordingPhase::recording); },
         false, false},
        {"work in flight", UpdaterSetUp::started,
         [](UpdaterFixture &fixture) { fixture.session->backgroundWork()->begin(); }, false, false},
        {"updater refuses", UpdaterSetUp::started, [](UpdaterFixture &fixture) { fixture.updater->canStartCheck = false; },
         false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterFixture fixture(c.setUp);
        c.arrange(fixture);

        EXPECT_EQ(fixture.coordinator->canCheck(), c.canCheck);
        // One call to `canCheck()` asks the updater once when the other conditions hold. If one of
        // them fails, the updater is not troubled.
        EXPECT_EQ(fixture.updater->permissionQuestions, c.admits ? 1 : 0) << "asked only when all else holds";

        // Cleared so that the next count covers the admission alone.
        fixture.updater->permissionQuestions = 0;
        try {
            fixture.coordinator->admitUpdateCheck();
            // Reached only when nothing was thrown, so it fails for a row that should have been
            // refused.
            EXPECT_TRUE(c.admits);
        } catch (const ProductUpdateError &error) {
            EXPECT_FALSE(c.admits);
            EXPECT_EQ(error.kind(), ProductUpdateError::Kind::busy);
        }
        EXPECT_EQ(fixture.updater->permissionQuestions, 0) << "admitting never asks the updater";

        const int checksBefore = fixture.updater->userChecks;
        fixture.coordinator->checkForUpdates();
        EXPECT_EQ(fixture.updater->userChecks - checksBefore, c.canCheck ? 1 : 0);
        // A check that starts leaves no message. A refused one puts the busy sentence in place,
        // even over the notice that an installation is held back.
        EXPECT_EQ(fixture.coordinator->message(), c.canCheck ? std::nullopt : std::optional(busy));
    }
}

TEST(ProductUpdaterCoordinatorTest, ThePollAnnouncesOnlyWhenCanCheckFlips)
{
    UpdaterFixture fixture;
    // The first look finds the check possible, which differs from the initial "not".
    fixture.scheduler.advance(500ms);
    EXPECT_EQ(fixture.changes, 1);

    // Drops the announcement of the first look, so the counts below start from a known, settled
    // state.
    fixture.changes = 0;
    fixture.scheduler.advance(10s);
    EXPECT_EQ(fixture.changes, 0) << "ten idle seconds";

    fixture.setPhase(RecordingPhase::recording);
    // The last look fell on the end of the idle stretch, so the next is due 500 ms later. At 499
    // ms the recording has not been noticed yet, and one millisecond more brings the announcement.
    fixture.scheduler.advance(499ms);
    EXPECT_EQ(fixture.changes, 0);
    fixture.scheduler.advance(1ms);
    EXPECT_EQ(fixture.changes, 1);
    fixture.scheduler.advance(5s);
    fixture.setPhase(RecordingPhase::ready);
    // The five seconds spent recording added nothing after the first flip, and becoming ready adds
    // one more, which makes two in total.
    fixture.scheduler.advance(5s);
    EXPECT_EQ(fixture.changes, 2) << "a recording that starts and stops";
    EXPECT_TRUE(fixture.coordinator->canCheck());
}

// With an updater present, a write that is refused changes nothing and announces nothing. Losing
// the session counts as not idle.
TEST(ProductUpdaterCoordinatorTest, AutomaticChecksAreWrittenOnlyWhileIdle)
{
    struct Case {
        const char *name;
        std::function<void(UpdaterFixture &)> arrange;
        bool writes;
    };
    const Case cases[] = {
        {"idle", [](UpdaterFixture &) {}, true},
        {"recording", [](UpdaterFixture &fixture) { fixture.setPhase(RecordingPhase::recording); }, false},
        {"preparing to quit", [](UpdaterFixture &fixture) { fixture.session->beginApplicationTermination(); }, false},
        {"session gone", [](UpdaterFixture &fixture) { fixture.session.reset(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterFixture fixture;
        c.arrange(fixture);
        // Discards anything announced while the case was arranged.
        fixture.changes = 0;
        fixture.coordinator->setAutomaticallyChecks(true);
        EXPECT_EQ(fixture.updater->checksAutomatically, c.writes);
        // Read back through the coordinator as well as from the record, so the getter and the
        // stored setting have to agree.
        EXPECT_EQ(fixture.coordinator->automaticallyChecks(), c.writes);
        EXPECT_EQ(fixture.changes, c.writes ? 1 : 0);
    }

    // Without an updater the setting reads false, and the switch is told to read it back.
    UpdaterFixture refused(UpdaterSetUp::refused);
    refused.coordinator->setAutomaticallyChecks(true);
    EXPECT_FALSE(refused.coordinator->automaticallyChecks());
    EXPECT_EQ(refused.changes, 1);
}

TEST(ProductUpdaterCoordinatorTest, AFoundVersionIsOfferedUntilClearedAndAnEmptyOneIsNone)
{
    UpdaterFixture fixture;
    fixture.coordinator->checkForUpdates();
    // An empty version is treated as no update and so must not turn into an offer without a
    // version.
    fixture.coordinator->foundUpdate(u""_s);
    EXPECT_FALSE(fixture.coordinator->hasAvailableUpdate());
    EXPECT_EQ(fixture.coordinator->availableUpdateVersion(), std::nullopt);

    // A view that reads the coordinator inside the announcement sees the new value.
    std::optional<bool> seenInAnnouncement;
    QObject::connect(fixture.coordinator.get(), &ProductUpdaterCoordinator::changed,
                     [&] { seenInAnnouncement = fixture.coordinator->hasAvailableUpdate(); });
    fixture.changes = 0;
    fixture.coordinator->foundUpdate(u"2.1.0"_s);
    EXPECT_EQ(fixture.changes, 1);
    // The new version has to be stored before the signal goes out, or a view that reads it back at
    // once would still show the old state.
    EXPECT_EQ(seenInAnnouncement, true);
    EXPECT_TRUE(fixture.coordinator->hasAvailableUpdate());
    EXPECT_EQ(fixture.coordinator->availableUpdateVersion(), u"2.1.0"_s);
    EXPECT_EQ(fixture.coordinator->message(), std::nullopt) << "the message is left alone";

    fixture.coordinator->clearAvailableUpdateVersion();
    EXPECT_FALSE(fixture.coordinator->hasAvailableUpdate());
}

// The first callback handed over is the one kept. A second one that arrives while it waits is
// dropped and does not run, even after the first has run.
TEST(ProductUpdaterCoordinatorTest, AHeldBackInstallationRunsOnceAtTheFirstPollAfterTheSessionIsIdle)
{
    UpdaterFixture fixture;
    fixture.setPhase(RecordingPhase::recording);
    int firstInstalls = 0;
    int secondInstalls = 0;
    fixture.coordinator->postponeInstallation([&firstInstalls] { ++firstInstalls; });
    fixture.coordinator->postponeInstallation([&secondInstalls] { ++secondInstalls; });
    EXPECT_TRUE(fixture.coordinator->isWaitingToInstall());
    EXPECT_EQ(fixture.coordinator->message(), heldBack);

    // The wait for an idle session is a launched task. It needs this turn to arm its first pause
    // before virtual time moves.
    UpdaterFixture::runLaunched();
    fixture.scheduler.advance(10s);
    EXPECT_EQ(firstInstalls, 0) << "waits while recording";

    // The session turns idle 100 ms after the ten-second mark, and the next 150 ms bring that to
    // 250 ms. The installation must have run by then.
    fixture.scheduler.advance(100ms);
    fixture.setPhase(RecordingPhase::ready);
    fixture.scheduler.advance(150ms);
    EXPECT_EQ(firstInstalls, 1) << "within one pause of the session becoming idle";
    fixture.scheduler.advance(10s);
    EXPECT_EQ(firstInstalls, 1);
    // Checked after another ten seconds, so neither a repeat of the first nor a late start of the
    // second would be missed.
    EXPECT_EQ(secondInstalls, 0);
    // The cycle's end clears the flag, not the installation.
    EXPECT_TRUE(fixture.coordinator->isWaitingToInstall());
    EXPECT_EQ(fixture.coordinator->message(), heldBack);
}

// A cycle that ends well drops the callback but keeps the offered version and the message. A
// failed one also clears the version and says that the current app was kept.
TEST(ProductUpdaterCoordinatorTest, TheCycleEndDropsAHeldBackInstallationUncalled)
{
    struct Case {
        bool failed;
        std::optional<QString> version;
        QString message;
    };
    for (const Case &c : {Case {false, u"2.1.0"_s, heldBack}, Case {true, std::nullopt, cycleFailed}}) {
        SCOPED_TRACE(c.failed ? "failed" : "not failed");
        UpdaterFixture fixture;
        fixture.coordinator->foundUpdate(u"2.1.0"_s);
        fixture.setPhase(RecordingPhase::recording);
        int installs = 0;
        fixture.coordinator->postponeInstallation([&installs] { ++installs; });
        // Gets the wait properly under way, so the end of the cycle has to stop a running task and
        // not one that has yet to start.
        UpdaterFixture::runLaunched();
        fixture.scheduler.advance(1s);

        fixture.coordinator->updateCycleFinished(c.failed);
        EXPECT_FALSE(fixture.coordinator->isWaitingToInstall());
        EXPECT_EQ(fixture.coordinator->availableUpdateVersion(), c.version);
        EXPECT_EQ(fixture.coordinator->message(), c.message);

        // The session is idle now, which would have set off the installation had it still been
        // held.
        fixture.setPhase(RecordingPhase::ready);
        fixture.scheduler.advance(1s);
        EXPECT_EQ(installs, 0);
        // Checks are refused while an installation is held back, so this shows that the hold is
        // really gone.
        EXPECT_TRUE(fixture.coordinator->canCheck()) << "a new check may start";
    }
}

TEST(ProductUpdaterCoordinatorTest, ReleasingTheCoordinatorReleasesTheUpdaterAndStopsItsWork)
{
    UpdaterFixture fixture;
    fixture.setPhase(RecordingPhase::recording);
    int installs = 0;
    fixture.coordinator->postponeInstallation([&installs] { ++installs; });
    UpdaterFixture::runLaunched();
    fixture.scheduler.advance(1s);

    // Destroys the coordinator with a poll armed and an installation waiting. Both have to stop
    // with it.
    fixture.coordinator.reset();
    EXPECT_TRUE(fixture.updater->released);
    // Idle is what the installation was waiting for, so a wait that had survived would call it
    // now.
    fixture.setPhase(RecordingPhase::ready);
    fixture.scheduler.advance(1s);
    UpdaterFixture::runLaunched();
    EXPECT_EQ(installs, 0);
    EXPECT_EQ(fixture.scheduler.pendingTimers(), fixture.timersWithoutCoordinator) << "no poll and no pause left";
}

// Follows one quit from request to answer. The first request starts the preparation and gets the
// reply, while a second one made meanwhile is told to wait but its callback is not called, since
// the first already stands for the quit.
TEST(ProductUpdaterCoordinatorTest, AnIdleSessionPreparesOnceAndThenQuitsAtOnce)
{
    UpdaterFixture fixture(UpdaterSetUp::refused);
    // Keeps the driver's preparation pending until it is released, which leaves room for a second
    // request in between.
    fixture.driver->answer(Member::prepareForApplicationTermination).holds = true;
    Replies first;
    Replies second;
    EXPECT_EQ(fixture.coordinator->requestTermination(first.callback()), TerminationReply::later);
    // The session is marked as preparing before `requestTermination` returns, ahead of the driver
    // being reached.
    EXPECT_TRUE(fixture.session->isPreparingToTerminate());
    ASSERT_TRUE(runUntil([&] { return fixture.driver->heldCalls(Member::prepareForApplicationTermination) == 1; }));

    EXPECT_EQ(fixture.coordinator->requestTermination(second.callback()), TerminationReply::later);
    fixture.driver->release(Member::prepareForApplicationTermination);
    ASSERT_TRUE(runUntil([&] { return !first.given.isEmpty(); }));
    // One more turn gives a surplus reply the chance to arrive before the lists are compared.
    UpdaterFixture::runLaunched();
    EXPECT_EQ(first.given, QList<bool> {true});
    EXPECT_TRUE(second.given.isEmpty());

    // Prepared: every later request quits at once, whatever the session is doing.
    fixture.setPhase(RecordingPhase::recording);
    Replies third;
    // The return value is the whole answer here, so the callback stays unused. Recording no longer
    // matters, because the preparation is already done.
    EXPECT_EQ(fixture.coordinator->requestTermination(third.callback()), TerminationReply::now);
    EXPECT_EQ(fixture.coordinator->requestTermination(third.callback()), TerminationReply::now);
    EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);
    EXPECT_EQ(fixture.driver->callsOf(Member::prepareForApplicationTermination).size(), 1);
    EXPECT_TRUE(third.given.isEmpty());
}

// A quit asked for while work is in flight is kept: the session says why for as long as it
// waits, a second quick quit is the same one, and within one pause of the work's end the session
// prepares once and the first request is answered.
TEST(ProductUpdaterCoordinatorTest, AQuitDuringWorkWaitsForItAndThenQuits)
{
    // `begin` puts one kind of work in the way and `end` takes away that same kind.
    struct Case {
        const char *name;
        std::function<void(UpdaterFixture &)> begin;
        std::function<void(UpdaterFixture &)> end;
    };
    // Lives outside the table because two closures share it: one creates the ticket that marks the
    // work, and the other destroys it to end the work.
    std::optional<ScopedWorkTicket> ticket;
    const Case cases[] = {
        {"recording", [](UpdaterFixture &fixture) { fixture.setPhase(RecordingPhase::recording); },
         [](UpdaterFixture &fixture) { fixture.setPhase(RecordingPhase::ready); }},
        {"driver not ready", [](UpdaterFixture &fixture) { fixture.driver->readyForTermination = false; },
         [](UpdaterFixture &fixture) { fixture.driver->readyForTermination = true; }},
        {"background work", [&ticket](UpdaterFixture &fixture) { ticket.emplace(fixture.session->backgroundWork()); },
         [&ticket](UpdaterFixture &) { ticket.reset(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterFixture fixture(UpdaterSetUp::refused);
        c.begin(fixture);
        Replies replies;
        Replies again;
        EXPECT_EQ(fixture.coordinator->requestTermination(replies.callback()), TerminationReply::later);
        EXPECT_TRUE(fixture.coordinator->isTerminationWaiting());
        EXPECT_EQ(fixture.session->errorMessage(), busy);
        EXPECT_EQ(fixture.session->terminationWait(), busy);
        // Starts the waiting task, so that the following minute is really spent in its pauses.
        UpdaterFixture::runLaunched();
        fixture.scheduler.advance(1min);
        // The repeated request joins the quit that is already waiting, and its callback is not
        // called even after the work ends.
        EXPECT_EQ(fixture.coordinator->requestTermination(again.callback()), TerminationReply::later);
        fixture.scheduler.advance(1min);
        EXPECT_TRUE(replies.given.isEmpty());
        // Preparation must not begin early, since the work in flight could still change what has
        // to be saved.
        EXPECT_FALSE(fixture.session->isPreparingToTerminate());
        EXPECT_EQ(fixture.session->errorMessage(), busy) << "still says why";
        EXPECT_TRUE(fixture.driver->callsOf(Member::prepareForApplicationTermination).isEmpty());

        c.end(fixture);
        // One pause is the longest the waiting task can take to notice that the work has ended.
        fixture.scheduler.advance(ProductUpdaterCoordinator::idlePollInterval);
        ASSERT_TRUE(runUntil([&] { return !replies.given.isEmpty(); }));
        EXPECT_EQ(replies.given, QList<bool> {true});
        EXPECT_TRUE(again.given.isEmpty());
        EXPECT_FALSE(fixture.coordinator->isTerminationWaiting());
        EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);
        EXPECT_EQ(fixture.driver->callsOf(Member::prepareForApplicationTermination).size(), 1);
        // The preparation has succeeded, so the same session lets a later request quit without any
        // wait.
        EXPECT_EQ(fixture.coordinator->requestTermination(again.callback()), TerminationReply::now);
    }
}

// A sign-in that waits on the browser, whose answer may never come, is cancelled by a quit, which
// then goes ahead; one whose answer is being exchanged for the account is waited for.
TEST(ProductUpdaterCoordinatorTest, AQuitCancelsASignInThatWaitsOnTheBrowser)
{
    using Phase = AuthenticationHandoffStatus::Phase;
    for (const Phase phase : {Phase::startAccepted, Phase::callbackReceived}) {
        SCOPED_TRACE(phase == Phase::startAccepted ? "waits on the browser" : "exchanges its answer");
        UpdaterFixture fixture(UpdaterSetUp::refused);
        // Stays empty unless the session is told to cancel, which keeps "not cancelled" apart from
        // every origin.
        std::optional<AuthenticationHandoffStatus::CancellationOrigin> cancelled;
        fixture.session->onCancelSignIn = [&cancelled](auto origin) { cancelled = origin; };
        fixture.session->authenticationHandoff = [phase] { return AuthenticationHandoffStatus {.phase = phase}; };
        // Sleeps for an hour of virtual time, far longer than the test moves the clock, so the
        // sign-in cannot finish by itself and must either be cancelled or still be running.
        fixture.session->signIn = [&fixture]() -> QCoro::Task<ProductAccount> {
            QCoro::Task<void> answer = fixture.scheduler.sleep(std::chrono::hours(1));
            co_await std::move(answer);
            co_return ProductAccount {};
        };
        ASSERT_TRUE(fixture.session->authenticate());
        // Gets the sign-in going before the quit is asked for.
        UpdaterFixture::runLaunched();
        Replies replies;
        EXPECT_EQ(fixture.coordinator->requestTermination(replies.callback()), TerminationReply::later);
        fixture.scheduler.advance(ProductUpdaterCoordinator::idlePollInterval);
        if (phase == Phase::startAccepted) {
            ASSERT_TRUE(runUntil([&] { return !replies.given.isEmpty(); }));
            EXPECT_EQ(replies.given, QList<bool> {true});
            // The origin tells a cancellation caused by the app's own quit from the others.
            EXPECT_EQ(cancelled, AuthenticationHandoffStatus::CancellationOrigin::app);
            EXPECT_FALSE(fixture.session->isSigningIn());
        } else {
            // Even a minute of pauses must not cut off the exchange. The quit keeps waiting and
            // the session goes on saying why.
            fixture.scheduler.advance(1min);
            EXPECT_TRUE(replies.given.isEmpty());
            EXPECT_EQ(cancelled, std::nullopt);
            EXPECT_TRUE(fixture.session->isSigningIn());
            EXPECT_EQ(fixture.session->errorMessage(), busy);
        }
    }
}

TEST(ProductUpdaterCoordinatorTest, AQuitIsCancelledWhileAPreparationRunsElsewhereOrWithoutASession)
{
    {
        SCOPED_TRACE("already preparing");
        UpdaterFixture fixture(UpdaterSetUp::refused);
        // Begun on the session directly, so the coordinator has no request of its own to join. It
        // answers cancel, where a repeat of its own quit gets later.
        ASSERT_TRUE(fixture.session->beginApplicationTermination());
        Replies replies;
        EXPECT_EQ(fixture.coordinator->requestTermination(replies.callback()), TerminationReply::cancel);
        UpdaterFixture::runLaunched();
        EXPECT_TRUE(replies.given.isEmpty());
        EXPECT_TRUE(fixture.driver->callsOf(Member::prepareForApplicationTermination).isEmpty());
        EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);
        // The refused request must leave the other preparation's mark alone.
        EXPECT_TRUE(fixture.session->isPreparingToTerminate());
    }
    {
        SCOPED_TRACE("session gone");
        UpdaterFixture fixture(UpdaterSetUp::refused);
        // Without a session there is nothing to prepare, and the quit is cancelled rather than let
        // through unprepared.
        fixture.session.reset();
        Replies replies;
        EXPECT_EQ(fixture.coordinator->requestTermination(replies.callback()), TerminationReply::cancel);
        UpdaterFixture::runLaunched();
        EXPECT_TRUE(replies.given.isEmpty());
    }
}

TEST(ProductUpdaterCoordinatorTest, AFailedPreparationKeepsTheAppOpenAndTheNextRequestTriesAgain)
{
    UpdaterFixture fixture(UpdaterSetUp::refused);
    fixture.driver->answer(Member::prepareForApplicationTermination).failure = u"The Library could not be flushed."_s;
    Replies replies;
    EXPECT_EQ(fixture.coordinator->requestTermination(replies.callback()), TerminationReply::later);
    ASSERT_TRUE(runUntil([&] { return !replies.given.isEmpty(); }));
    // False takes back the quit that was put off with `later`, so the app stays open.
    EXPECT_EQ(replies.given, QList<bool> {false});
    EXPECT_EQ(fixture.session->errorMessage(), cleanup);
    // The mark has to be lifted after a failure, or the next request would be cancelled as one
    // made during a preparation.
    EXPECT_FALSE(fixture.session->isPreparingToTerminate());

    fixture.driver->answer(Member::prepareForApplicationTermination).failure.reset();
    Replies again;
    EXPECT_EQ(fixture.coordinator->requestTermination(again.callback()), TerminationReply::later);
    ASSERT_TRUE(runUntil([&] { return !again.given.isEmpty(); }));
    EXPECT_EQ(again.given, QList<bool> {true});
    // A failed attempt is not remembered as prepared, so the driver is asked again in full.
    EXPECT_EQ(fixture.driver->callsOf(Member::prepareForApplicationTermination).size(), 2);
}

// A request answered with `later` is owed a reply. Destroying the coordinator must therefore
// produce a single false, whether or not the driver has been reached.
TEST(ProductUpdaterCoordinatorTest, ACoordinatorReleasedWhilePreparingKeepsTheAppOpen)
{
    for (const bool preparationStarted : {false, true}) {
        SCOPED_TRACE(preparationStarted ? "during the preparation" : "before it started");
        UpdaterFixture fixture(UpdaterSetUp::refused);
        fixture.driver->answer(Member::prepareForApplicationTermination).holds = true;
        Replies replies;
        EXPECT_EQ(fixture.coordinator->requestTermination(replies.callback()), TerminationReply::later);
        if (preparationStarted) {
            // In this case the coordinator goes only once the driver is holding the call; in the
            // other, the launched task has not had a turn yet.
            ASSERT_TRUE(runUntil([&] { return fixture.driver->heldCalls(Member::prepareForApplicationTermination) == 1; }));
        }

        fixture.coordinator.reset();
        fixture.driver->release(Member::prepareForApplicationTermination);
        ASSERT_TRUE(runUntil([&] { return !replies.given.isEmpty(); }));
        UpdaterFixture::runLaunched();
        EXPECT_EQ(replies.given, QList<bool> {false});
        EXPECT_FALSE(fixture.session->isPreparingToTerminate());
        // Giving up is not a failed preparation, so the session shows no error and can be used
        // again.
        EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);
    }
}

// The quit that waited goes with its coordinator: the app stays open, the session no longer says
// the quit waits, and no pause is left behind.
TEST(ProductUpdaterCoordinatorTest, ACoordinatorReleasedWhileTheQuitWaitsKeepsTheAppOpen)
{
    UpdaterFixture fixture(UpdaterSetUp::refused);
    fixture.setPhase(RecordingPhase::recording);
    Replies replies;
    EXPECT_EQ(fixture.coordinator->requestTermination(replies.callback()), TerminationReply::later);
    UpdaterFixture::runLaunched();
    fixture.scheduler.advance(1s);

    fixture.coordinator.reset();
    // Lets the cancelled pause finish, so that its timer is gone when the timers are counted at
    // the end.
    fixture.scheduler.runPending();
    ASSERT_TRUE(runUntil([&] { return !replies.given.isEmpty(); }));
    EXPECT_EQ(replies.given, QList<bool> {false});
    EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);
    EXPECT_FALSE(fixture.session->isPreparingToTerminate());
    EXPECT_EQ(fixture.scheduler.pendingTimers(), fixture.timersWithoutCoordinator);
}
}
