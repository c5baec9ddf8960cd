// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisApp/launch/ApplicationDelegate.h>
#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisProduct/account/NativeSignOutError.h>
#include <QuorvantisProduct/account/ProductAccountUsageController.h>
#include <QuorvantisProduct/hosted/HostedProviderCatalogStore.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>
#include <QuorvantisProduct/session/ProductSession.h>

#include <tests/QuorvantisApp/TestLaunch.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TaskOutcome.h>

#include <QMainWindow>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace AccountWiringTest {

using Operation = FakeHostedAccountClient::Operation;
using SignInBrowser = HostedAccountClient::SignInBrowser;

// Launches the application over a fake cloud account client and checks the hooks that tie the
// session to it: sign-in, sign-out, the account page, usage loading and the main window. Where
// timing matters, the fake holds its answer until the test releases it, which leaves room to
// change the connection or the session while a request is pending. The fixture starts with the
// launch's account restore held, so tests that look at background work or at the client's lifetime
// call endLaunchWork first. The last two tests copy hooks, destroy the delegate and call the
// copies.
ProductAccount signedIn(const QString &id)
{
    return ProductAccount { .id = id, .name = u"Ada"_s, .email = u"ada@example.test"_s, .isSignedIn = true };
}

class AccountWiring : public testing::Test {
public:
    void SetUp() override
    {
        // Set before finishLaunching, so that the restore the launch asks for is held until
        // endLaunchWork releases it.
        launch.cloud->answer(Operation::restoreLocalAccount).holds = true;
        launch.finishLaunching();
        setAPIBase(u"https://api.example.test/v1/"_s);
    }

    ProductSession &session() { return launch.session(); }
    // Lets the launch's account restore answer and its first Library refresh end: neither holds
    // the session's work any longer.
    void endLaunchWork()
    {
        // The release comes first: settleLaunch waits for the launch's work to end, which a held
        // restore would keep going.
        ASSERT_TRUE(launch.cloud->release(Operation::restoreLocalAccount));
        ASSERT_TRUE(launch.settleLaunch());
    }
    void setAPIBase(const QString &apiBase)
    {
        // Starts from the current preferences, so that only the base changes and the rest stays as
        // the test left it.
        ProductPreferences preferences = session().preferences();
        preferences.apiBase = apiBase;
        session().setPreferences(preferences);
    }

    // GoogleTest builds a new fixture for each test, so no launch, client or hook carries over
    // from one test to the next.
    TestLaunch launch { {} };
};

TEST_F(AccountWiring, TheCloudHooksAndLoadersAreInstalledAtLaunch)
{
    EXPECT_EQ(launch.delegate->cloud(), launch.cloud.get());
    EXPECT_NE(session().accountUsage().loader(), nullptr);
    EXPECT_NE(session().hostedProviders().loader(), nullptr);
    EXPECT_NE(launch.cloud->presentationWindow, nullptr);
    EXPECT_NE(session().signIn, nullptr);
    EXPECT_NE(session().signInInBrowser, nullptr);
    EXPECT_NE(session().manageAccount, nullptr);
    EXPECT_NE(session().signOut, nullptr);
    EXPECT_NE(session().onCancelSignIn, nullptr);
    EXPECT_NE(session().authenticationHandoff, nullptr);
    EXPECT_NE(session().onRecordingAccountRequired, nullptr);
    EXPECT_FALSE(launch.cloud->contexts.isEmpty()) << "the launch gave the client its context";

    // Applied preferences reach the client through the session's preferences hook.
    ProductPreferences preferences = session().preferences();
    preferences.apiBase = u"https://other.example.test/v2/"_s;
    preferences.mode = TranscriptionMode::hosted;
    waitForTask(session().applyPreferences(preferences));
    // Guards last(), which must not be called on an empty list.
    ASSERT_FALSE(launch.cloud->contexts.isEmpty());
    EXPECT_EQ(launch.cloud->contexts.last(), (FakeHostedAccountClient::Context { preferences.apiBase, TranscriptionMode::hosted }));
}

// Each row changes the API base while a sign-in is pending. The comparison is neither plain text
// nor full URL equivalence: surrounding spaces, upper case in scheme and host and a missing final
// slash still count as the same base, while a written-out port 443 counts as a change.
TEST_F(AccountWiring, ASignInCountsOnlyForTheConnectionItStartedWith)
{
    struct Row {
        const char *name;
        QString apiBaseMeanwhile;
        // Empty when the sign-in is expected to succeed, otherwise the message it fails with.
        QString outcome;
    };
    const QString changed = u"The API connection changed during sign-in. Sign in to the current connection again."_s;
    // The refusals first: none of them may record an authority.
    const Row rows[] = {
        { "another base", u"https://other.example.test/v1/"_s, changed },
        { "an invalid base", u"ftp://api.example.test/"_s, changed },
        { "the default port written out", u"https://api.example.test:443/v1/"_s, changed },
        { "the same text", u"https://api.example.test/v1/"_s, {} },
        { "another spelling of the same base", u"  HTTPS://API.example.test/v1"_s, {} },
    };
    // Set once for all rows: the hold stays in force after a release, so every row's sign-in waits
    // for its own.
    launch.cloud->answer(Operation::signIn) = { .holds = true, .account = signedIn(u"acct-1"_s) };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The row before left its own base behind, and each sign-in has to start from the same
        // one.
        setAPIBase(u"https://api.example.test/v1/"_s);
        SharedTask<ProductAccount> signingIn(session().signIn());
        setAPIBase(row.apiBaseMeanwhile);
        ASSERT_TRUE(launch.cloud->release(Operation::signIn));
        EXPECT_EQ(outcomeOf(signingIn), row.outcome);
        EXPECT_EQ(launch.delegate->accountAuthority(),
                  row.outcome.isEmpty() ? std::optional(u"https://api.example.test/v1/"_s) : std::nullopt);
    }
    const QList<FakeHostedAccountClient::Call> calls = launch.cloud->callsOf(Operation::signIn);
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.first().arguments, QStringList { u"https://api.example.test/v1/"_s });
    EXPECT_EQ(calls.first().browser, SignInBrowser::authenticationSession);
}

TEST_F(AccountWiring, ASignInLeavesTheCompactRecorderBeforeTheClientIsAsked)
{
    session().setCompact(true);
    // Stays empty if the client is never asked. An empty optional is not equal to false, so the
    // check below fails in that case too.
    std::optional<bool> compactWhenAsked;
    // Reads the mode at the moment of the call. Reading it after the sign-in ended could not tell
    // which came first.
    launch.cloud->whenCalled = [&](const FakeHostedAccountClient::Call &) { compactWhenAsked = session().isCompact(); };
    launch.cloud->answer(Operation::signIn) = { .account = signedIn(u"acct-1"_s) };
    EXPECT_EQ(outcomeOf(SharedTask<ProductAccount>(session().signInInBrowser())), QString());
    EXPECT_EQ(compactWhenAsked, false);
    EXPECT_TRUE(launch.delegate->window()->isVisible());
    EXPECT_EQ(launch.cloud->callsOf(Operation::signIn).first().browser, SignInBrowser::defaultBrowser);
}

TEST_F(AccountWiring, TheAccountPageOpensOnlyAWebAddressOfItsConnection)
{
    struct Row {
        const char *name;
        QString url;
        bool opens; // the desktop's answer
        // Runs while the address request is held; empty where nothing changes in between.
        std::function<void(AccountWiring &)> meanwhile;
        QString outcome;
        // Whether the desktop was asked to open the address, not whether it did: the row where the
        // desktop refuses expects true together with the refusal message.
        bool isOpened;
    };
    const QString refused = u"The account page could not be opened. Try again."_s;
    const Row rows[] = {
        { "https", u"https://broker.example.test/account"_s, true, {}, {}, true },
        { "http to this computer", u"http://127.0.0.1:8080/account"_s, true, {}, {}, true },
        { "the desktop refuses", u"https://broker.example.test/account"_s, false, {}, refused, true },
        { "a file", u"file:///etc/passwd"_s, true, {}, refused, false },
        { "http to another host", u"http://example.test/account"_s, true, {}, refused, false },
        { "another scheme", u"quorvantis-other:account"_s, true, {}, refused, false },
        { "a capture became busy", u"https://broker.example.test/account"_s, true,
          [](AccountWiring &test) { test.session().setSnapshot(SessionSnapshot { .phase = RecordingPhase::recording }); },
          kCancelled, false },
        { "the API base changed", u"https://broker.example.test/account"_s, true,
          [](AccountWiring &test) { test.setAPIBase(u"https://other.example.test/"_s); }, kCancelled, false },
    };
    launch.cloud->answer(Operation::accountURL).holds = true;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        setAPIBase(u"https://api.example.test/v1/"_s);
        // Undoes the recording phase of the busy row. Left in place, it could cancel the next row,
        // which is meant to be cancelled by its changed base alone.
        session().setSnapshot(SessionSnapshot {});
        launch.urlOpener.opened.clear();
        launch.urlOpener.opens = row.opens;
        // Assigns only the address, so the hold set before the loop stays.
        launch.cloud->answer(Operation::accountURL).url = QUrl(row.url);
        SharedTask<void> opening(session().manageAccount());
        if (row.meanwhile)
            row.meanwhile(*this);
        ASSERT_TRUE(launch.cloud->release(Operation::accountURL));
        EXPECT_EQ(outcomeOf(opening), row.outcome);
        EXPECT_EQ(launch.urlOpener.opened, row.isOpened ? QList<QUrl> { QUrl(row.url) } : QList<QUrl> {});
    }
}

TEST_F(AccountWiring, UsageHoldsAWorkTicketAndIsRefusedWhileQuitting)
{
    // Without this the held restore would keep the background work busy, and the idle checks below
    // would say nothing about the usage request.
    endLaunchWork();
    launch.cloud->answer(Operation::accountUsage).holds = true;
    const ProductAccountUsageController::Loader &load = session().accountUsage().loader();
    SharedTask<ProductAccountUsage> loading(load(u"https://api.example.test/v1/"_s, u"acct-1"_s));
    EXPECT_FALSE(session().backgroundWork()->isIdle()) << "termination waits for the request";
    ASSERT_TRUE(launch.cloud->release(Operation::accountUsage));
    EXPECT_EQ(outcomeOf(loading), QString());
    EXPECT_TRUE(session().backgroundWork()->isIdle());

    // A throwing client ends the ticket as well.
    launch.cloud->answer(Operation::accountUsage) = { .error = std::make_exception_ptr(ProductError(u"Cloud usage is unavailable."_s)) };
    EXPECT_EQ(outcomeOf(SharedTask<ProductAccountUsage>(load(u"https://api.example.test/v1/"_s, u"acct-1"_s))),
              u"Cloud usage is unavailable."_s);
    EXPECT_TRUE(session().backgroundWork()->isIdle());

    ASSERT_TRUE(session().beginApplicationTermination());
    const qsizetype calls = launch.cloud->calls().size();
    SharedTask<ProductAccountUsage> refused(load(u"https://api.example.test/v1/"_s, u"acct-1"_s));
    // Looked at before the outcome is awaited, since a ticket taken and given back would no longer
    // show afterwards.
    EXPECT_TRUE(session().backgroundWork()->isIdle()) << "no ticket is taken";
    EXPECT_EQ(outcomeOf(refused), kCancelled);
    // The count is unchanged, so the refusal came without asking the client.
    EXPECT_EQ(launch.cloud->calls().size(), calls);
}

TEST_F(AccountWiring, TheWindowHooksBringTheMainWindowBackWhileTheDelegateLives)
{
    session().setCompact(true);
    // Asking for the window is also what ends the compact mode, as the next check shows.
    EXPECT_EQ(launch.cloud->presentationWindow(), launch.delegate->window());
    EXPECT_FALSE(session().isCompact());

    // The hook before ended the compact mode, so it is set again for this one.
    session().setCompact(true);
    session().onRecordingAccountRequired();
    EXPECT_FALSE(session().isCompact());
    EXPECT_TRUE(launch.delegate->window()->isVisible());

    // Copies, so that both can still be called after the delegate is gone.
    const std::function<QWidget *()> window = launch.cloud->presentationWindow;
    const std::function<void()> attention = session().onRecordingAccountRequired;
    launch.delegate.reset();
    EXPECT_EQ(window(), nullptr);
    // Has no result to compare; the test passes if the call returns normally.
    attention();
}

TEST_F(AccountWiring, HooksOutlivingTheDelegateOrTheClientCancelOrStayIdle)
{
    // A restore under way holds the client until it ends.
    endLaunchWork();
    launch.cloud->handoff.phase = AuthenticationHandoffStatus::Phase::startAccepted;
    EXPECT_EQ(session().authenticationHandoff(), launch.cloud->handoff);
    session().onCancelSignIn(AuthenticationHandoffStatus::CancellationOrigin::app);
    EXPECT_EQ(launch.cloud->cancelledSignIns.size(), 1);

    const auto handoff = session().authenticationHandoff;
    const auto cancel = session().onCancelSignIn;
    {
        // These copies keep the client alive, so they live in an inner block that ends before the
        // client is expected to expire.
        const ProductSession::SignOutHook signOut = session().signOut;
        const ProductSession::AccountLoader signIn = session().signIn;
        launch.delegate.reset();

        // Caught by hand because the kind of the error is checked, not its text.
        try {
            waitFor(SharedTask<NativeSignOutResult>(signOut()).future());
            ADD_FAILURE() << "the sign-out went through";
        } catch (const NativeSignOutError &error) {
            EXPECT_EQ(error.kind(), NativeSignOutError::Kind::cancelled);
        }
        EXPECT_EQ(outcomeOf(SharedTask<ProductAccount>(signIn())), kCancelled);
        // The sign-in was cancelled before it reached the client.
        EXPECT_EQ(launch.cloud->callsOf(Operation::signIn).size(), 0);
    }

    // The client goes once the hooks that hold it strongly are gone; the others then idle.
    const std::weak_ptr<FakeHostedAccountClient> client = launch.cloud;
    launch.cloud.reset();
    // Holds only when no shared owner is left, so it also proves that the copies in handoff and
    // cancel do not own the client.
    ASSERT_TRUE(client.expired());
    // The phase set on the client earlier is gone with it, and the hook answers with a default
    // status.
    EXPECT_EQ(handoff(), AuthenticationHandoffStatus());
    cancel(AuthenticationHandoffStatus::CancellationOrigin::app);
}

}
