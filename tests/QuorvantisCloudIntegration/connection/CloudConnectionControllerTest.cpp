// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's context, its invalidation and the handoff record the shell reads.
#include "CloudConnectionFixture.h"

#include <QuorvantisProduct/session/ProductSession.h>

#include <tests/support/FakeSessionDriver.h>

namespace cloud_connection_controller_test {

using Origin = AuthenticationHandoffStatus::CancellationOrigin;
using Phase = AuthenticationHandoffStatus::Phase;

// A browser that opens nothing: start() reports success, and cancel() just leaves a flag by which
// a test sees that the controller closed it.
class ControllerBrowser final : public CloudBrowserSession {
public:
    bool cancelled = false;

    bool start() override { return true; }
    void cancel() override { cancelled = true; }
};

// A renewal that runs until its token is cancelled.
QCoro::Task<CloudTokens> controllerRenewal(Scheduler &scheduler, CancellationToken cancellation)
{
    // The hour is the scheduler's time and lies far beyond what the tests advance, so in practice
    // the sleep ends through the token, and the cancellation leaves this coroutine as its error.
    QCoro::Task<void> waiting = scheduler.sleep(std::chrono::hours(1), std::move(cancellation));
    co_await std::move(waiting);
    co_return CloudTokens {};
}

// What a sign-in's wait saw at the instant it was resolved: its error, and whether a sign-in still
// ran then.
struct ControllerWaitEnd {
    // The three defaults are the failing values. If the continuation does not run, the checks for
    // resolved, cancelled and not authenticating all fail instead of passing by chance.
    bool resolved = false;
    bool cancelled = false;
    bool authenticating = true;
};

// Looks at the controller from inside the resolution of the wait itself, before anything else runs.
void controllerObserveAuthorization(QFuture<QUrl> authorization, const CloudConnectionController *controller,
                                    std::shared_ptr<ControllerWaitEnd> end)
{
    (void)authorization.then(QtFuture::Launch::Sync, [controller, end](QFuture<QUrl> ended) {
        // A Sync continuation runs inside the call that finishes the promise, so this reads the
        // flag as it stands at that moment and not after the invalidation has returned.
        end->resolved = true;
        end->authenticating = CloudConnectionControllerAccess::isAuthenticating(*controller);
        // Reading the settled future rethrows its error. Only a cancellation is noted, so a wait
        // that ended with a URL leaves the flag false.
        try {
            (void)settledOutcome(ended);
        } catch (const CancellationError &) {
            end->cancelled = true;
        }
    });
}

// Tests the controller without a server of its own, on a fake clock and a counting vault. Sign-ins
// and renewals are placed in its private state through Access, and an invalidation is then
// triggered by a context change or directly. Three things are followed throughout: the generation,
// the handoff record with its change signal, and whether the wire cache survives.
class CloudConnectionControllerTest : public ::testing::Test {
protected:
    using Access = CloudConnectionControllerAccess;

    // Records the wire protocol of an account bootstrap for `apiBase`.
    void recordWireProtocol(const QString &apiBase)
    {
        // An empty account is enough, because the tests ask only whether an entry exists and do
        // not decode it.
        Access::wireCache(controller).record(R"({"account":{}})", APIBase(apiBase));
    }
    // Reads the same fake clock that the controller is given, so times can be compared for
    // equality.
    ReferenceDate fakeNow() const { return ReferenceDate::fromDateTime(scheduler.clock().currentDateTime()); }

    // Declared before the controller, which keeps a pointer to it, so it is built first and
    // destroyed last.
    FakeScheduler scheduler;
    CloudConnectionController controller {CloudConnectionController::Configuration {
        .scheduler = &scheduler,
        .vault = std::make_shared<CloudConnectionCountingVault>(),
    }};
};

TEST_F(CloudConnectionControllerTest, AContextChangeInvalidatesAndOnlyAnotherBaseForgetsTheWireProtocol)
{
    struct Row {
        const char *name;
        QString apiBase;
        TranscriptionMode mode;
        QString context;
        quint64 generation;
        bool keepsWireProtocol;
    };
    const QString example = QStringLiteral("https://api.example.com/v1/");
    // The rows build on each other and must keep their order. The generation goes 1, 1, 2, 3, 4,
    // 4: it rises when the base or the mode really changes, and stays when the first base merely
    // comes back with its slash. Another host or an unparsable text also clears the cache, while a
    // change of mode does not.
    const Row rows[] = {
        {"the first context", QStringLiteral("https://API.example.com/v1"), TranscriptionMode::hosted, example, 1, false},
        {"the same base with its trailing slash", example, TranscriptionMode::hosted, example, 1, true},
        {"the other mode", example, TranscriptionMode::local, example, 2, true},
        {"another host", QStringLiteral("https://other.example.com/v1/"), TranscriptionMode::local,
         QStringLiteral("https://other.example.com/v1/"), 3, false},
        {"an unparsable base", QStringLiteral("ftp://files.example.com/"), TranscriptionMode::local,
         QStringLiteral("ftp://files.example.com/"), 4, false},
        {"the same unparsable text", QStringLiteral("ftp://files.example.com/"), TranscriptionMode::local,
         QStringLiteral("ftp://files.example.com/"), 4, true},
    };
    EXPECT_EQ(Access::generation(controller), 0u);
    for (const Row &row : rows) {
        // Recorded afresh for every row, since a row that changes the base has emptied the cache.
        recordWireProtocol(example);
        controller.updateContext(row.apiBase, row.mode);
        // A valid base is kept in its normal form, with a lower-case host and a closing slash,
        // while an unparsable one is kept as it was typed.
        EXPECT_EQ(Access::contextBase(controller), row.context) << row.name;
        EXPECT_EQ(Access::generation(controller), row.generation) << row.name;
        EXPECT_EQ(!Access::wireCache(controller).entries.empty(), row.keepsWireProtocol) << row.name;
    }
}

TEST_F(CloudConnectionControllerTest, AnUnparsableContextRefusesEveryDiscovery)
{
    HostedDouble hosted(TestCertificates::shared().serverConfiguration);
    controller.updateContext(QStringLiteral("not an address"), TranscriptionMode::hosted);
    // The address asked for is valid and the double is listening, so the refusal comes from the
    // context and not from the request.
    const auto outcome = cloudOutcomeOf(Access::discover(controller, hosted.apiBase()));
    EXPECT_TRUE(outcome.errorAs<CancellationError>());
    EXPECT_TRUE(hosted.server().requests().isEmpty());
}

TEST_F(CloudConnectionControllerTest, AnInvalidationWithoutASignInLeavesTheHandoffAlone)
{
    int announced = 0;
    QObject::connect(&controller, &CloudConnectionController::authenticationHandoffChanged, [&] { ++announced; });
    // The generation must rise even with no sign-in running, because other work under the old
    // number still has to end. The handoff has nothing to report, so no signal is sent.
    Access::invalidate(controller, false, Origin::app);
    EXPECT_EQ(controller.authenticationHandoff(), AuthenticationHandoffStatus {});
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(Access::generation(controller), 1u);
}

TEST_F(CloudConnectionControllerTest, AnInvalidationEndsTheSignInAndItsRenewalsBeforeTheWaitResumes)
{
    struct Row {
        const char *name;
        // Each row reaches the invalidation by its own route, while the checks after it are
        // shared.
        std::function<void(CloudConnectionController &)> invalidate;
        Origin origin;
        bool keepsWireProtocol;
    };
    const QString base = QStringLiteral("https://api.example.com/v1/");
    const Row rows[] = {
        {"a change of mode", [](CloudConnectionController &c) { c.updateContext(QStringLiteral("https://api.example.com/v1"), TranscriptionMode::local); },
         Origin::context, true},
        {"a sign-out", [](CloudConnectionController &c) { Access::invalidate(c, false, Origin::app); }, Origin::app, false},
        {"a cancelled sign-in task", [](CloudConnectionController &c) { Access::invalidate(c, true, Origin::task); },
         Origin::task, true},
    };
    for (const Row &row : rows) {
        // The first row leaves the controller in local mode. Going back to hosted is an
        // invalidation too, so it has to happen before the new sign-in is set up.
        controller.updateContext(base, TranscriptionMode::hosted);
        recordWireProtocol(base);
        const auto browser = std::make_shared<ControllerBrowser>();
        const Access::PendingSignIn signIn = Access::waitForBrowser(controller, browser);
        const AuthenticationHandoffStatus waiting = controller.authenticationHandoff();
        const auto end = std::make_shared<ControllerWaitEnd>();
        // Attached before the invalidation; a continuation added later would run after everything
        // was cleared and could not show the order.
        controllerObserveAuthorization(signIn.authorization.future(), &controller, end);
        CancellationSource renewalCancellation;
        const SharedTask<CloudTokens> renewal(controllerRenewal(scheduler, renewalCancellation.token()));
        Access::registerRenewal(controller, QStringLiteral("a namespace"), renewal, renewalCancellation);
        QList<AuthenticationHandoffStatus> announced;
        bool announcedDuringSignIn = false;
        const QMetaObject::Connection listening = QObject::connect(
            &controller, &CloudConnectionController::authenticationHandoffChanged,
            [&](const AuthenticationHandoffStatus &status) {
                announced.append(status);
                // Remembers whether any signal came while the sign-in still counted as running, as
                // a listener reading the controller in its slot would have seen it.
                announcedDuringSignIn = announcedDuringSignIn || Access::isAuthenticating(controller);
            });
        // Moves the clock 2.5 s on, so a fresh updatedAt differs from the start time. The renewal,
        // which sleeps for an hour, is still waiting.
        scheduler.advance(std::chrono::milliseconds(2500));
        const quint64 before = Access::generation(controller);

        row.invalidate(controller);
        // Lets the work that the cancellation has put on the scheduler run before the results are
        // read.
        scheduler.runPending();
        QObject::disconnect(listening);

        const AuthenticationHandoffStatus after = controller.authenticationHandoff();
        EXPECT_EQ(after.phase, Phase::cancelled) << row.name;
        EXPECT_EQ(after.cancellationOrigin, row.origin) << row.name;
        EXPECT_EQ(after.updatedAt, fakeNow()) << row.name;
        EXPECT_NE(after.updatedAt, waiting.updatedAt) << row.name;
        // The end changes the phase, the origin and updatedAt, while the start time and the
        // operation still name the same sign-in.
        EXPECT_EQ(after.startedAt, waiting.startedAt) << row.name;
        EXPECT_EQ(after.operation, waiting.operation) << row.name;
        ASSERT_EQ(announced.size(), 1) << row.name;
        EXPECT_EQ(announced.first(), after) << row.name;
        EXPECT_FALSE(announcedDuringSignIn) << row.name;

        EXPECT_EQ(Access::generation(controller), before + 1) << row.name;
        EXPECT_FALSE(Access::isAuthenticating(controller)) << row.name;
        EXPECT_TRUE(browser->cancelled) << row.name;
        // Without this cancellation the old deadline could still fire during a later sign-in.
        EXPECT_TRUE(signIn.deadline.isCancelled()) << row.name;
        EXPECT_FALSE(Access::hasBrowserState(controller)) << row.name;
        EXPECT_EQ(Access::renewals(controller), 0u) << row.name;
        EXPECT_EQ(!Access::wireCache(controller).entries.empty(), row.keepsWireProtocol) << row.name;

        EXPECT_TRUE(cloudOutcomeOf(renewal).errorAs<CancellationError>()) << row.name;
        ASSERT_TRUE(end->resolved) << row.name;
        EXPECT_TRUE(end->cancelled) << row.name;
        // The flag was already cleared when the wait was resolved, so code that resumes there can
        // begin a new sign-in without meeting the old one.
        EXPECT_FALSE(end->authenticating) << row.name;
        EXPECT_TRUE(cloudOutcomeOf(signIn.authorization).errorAs<CancellationError>()) << row.name;
    }
}

TEST_F(CloudConnectionControllerTest, TheSessionsHookReadsTheLiveHandoff)
{
    ProductSession session(ProductSession::Configuration {
        .driver = std::make_shared<FakeSessionDriver>(),
        .isPreview = true,
        .scheduler = &scheduler,
    });
    // The hook holds a reference and asks the controller at each call. A copied status would stay
    // at its first value and fail the checks below.
    session.authenticationHandoff = [&controller = controller] { return controller.authenticationHandoff(); };
    EXPECT_EQ(session.authenticationHandoff(), AuthenticationHandoffStatus {});

    controller.updateContext(QStringLiteral("https://api.example.com/v1/"), TranscriptionMode::hosted);
    // No browser is given, so the invalidation further down also covers a sign-in that has none to
    // cancel.
    const Access::PendingSignIn signIn = Access::waitForBrowser(controller, nullptr);
    const AuthenticationHandoffStatus waiting = session.authenticationHandoff();
    EXPECT_EQ(waiting.phase, Phase::startAccepted);
    EXPECT_EQ(waiting.startedAt, fakeNow());

    // Three seconds separate the start from the end, so startedAt must still show the earlier time
    // while updatedAt shows the present one.
    scheduler.advance(std::chrono::seconds(3));
    Access::invalidate(controller, true, Origin::app);
    const AuthenticationHandoffStatus cancelled = session.authenticationHandoff();
    EXPECT_EQ(cancelled, controller.authenticationHandoff());
    EXPECT_EQ(cancelled.phase, Phase::cancelled);
    EXPECT_EQ(cancelled.startedAt, waiting.startedAt);
    EXPECT_EQ(cancelled.updatedAt, fakeNow());
    EXPECT_TRUE(cloudOutcomeOf(signIn.authorization).errorAs<CancellationError>());
}

} // namespace cloud_connection_controller_test
