// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingSessionSupport.h"

#include <QuorvantisProduct/account/HostedAccountRestoreError.h>
#include <QuorvantisProduct/account/NativeSignOutError.h>
#include <QuorvantisProduct/model/LibraryRefreshRequestError.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {
using Origin = AuthenticationHandoffStatus::CancellationOrigin;
using Restoration = HostedAccountRestoration;

// Drives the account side of a ProductSession: sign-in, the switch to the browser, restoration,
// sign-out and the loss of a sign-in. AccountFixture puts HeldAnswers hooks into the session, so a
// test can start an operation, look at the state while it is pending, then answer or fail the hook
// and wait for the task with outcomeOf. Between start and answer the test runs the event loop
// until the hook has been called, because the promise to answer exists from that moment on.
// Results are then read from the session, its recorded callbacks and the fake driver.
const QString finishBeforeSignIn = u"Finish recording or the account change before signing in."_s;
const QString contextChanged = u"The account context changed before sign-out completion could be confirmed."_s;

// Turns a future into a task that the session can await. The future is taken by value so that the
// coroutine frame holds its own copy while it is suspended; an error set on the promise comes out
// of the co_await and ends the task with that error.
template<typename T>
QCoro::Task<T> answerOf(QFuture<T> future)
{
    const SharedTask<T> answered(future);
    T value = co_await answered;
    co_return value;
}

// The answers of a hook or loader, given by the test when it likes: each call gets the next one.
template<typename T>
class HeldAnswers {
public:
    // The returned function makes a new promise per call and suspends its caller until the test
    // answers that promise. It captures this, so it must not be called once the HeldAnswers object
    // is gone.
    std::function<QCoro::Task<T>()> hook()
    {
        return [this] {
            m_promises.append(std::make_shared<QPromise<T>>());
            // Started before the future is handed out, so the waiting side sees a running
            // operation and not one that has yet to begin.
            m_promises.last()->start();
            return answerOf(m_promises.last()->future());
        };
    }

    // Counts the calls made so far, answered or not. Tests wait on this number before they answer,
    // and compare it to show that a hook was reached again or not at all.
    qsizetype calls() const { return m_promises.size(); }

    // Ends one pending call with a value. The default of -1 picks the latest call, while 0 or more
    // picks a call by its order.
    void answer(const T &value, qsizetype call = -1)
    {
        QPromise<T> &promise = at(call);
        // The result goes in before finish(), as a finished future takes no further results.
        promise.addResult(value);
        promise.finish();
    }
    // Ends one pending call with an error. It takes an exception_ptr so that a test can hand over
    // different error types, a CancellationError as well as a ProductError.
    void fail(std::exception_ptr error, qsizetype call = -1)
    {
        QPromise<T> &promise = at(call);
        promise.setException(std::move(error));
        promise.finish();
    }

private:
    // With two calls made, -1 gives index 1 and 0 gives the first call. With no call made the
    // index would itself be -1, which is out of range, so a call has to exist before answer() or
    // fail() is used.
    QPromise<T> &at(qsizetype call) { return *m_promises.at(call < 0 ? m_promises.size() - 1 : call); }

    // QPromise can be moved but not copied, hence the shared pointers in the list. Answered
    // promises stay in it, which keeps calls() and the call indexes stable. A promise that is
    // still unfinished when the list goes away cancels its future.
    QList<std::shared_ptr<QPromise<T>>> m_promises;
};

// A signed-out session in hosted mode with sign-in, restoration and sign-out hooks it can hold,
// counting what it tells the shell.
struct AccountFixture : RecordingFixture {
    // Starts signed out and in hosted mode, the state in which both a sign-in and a restoration
    // may begin. The store is passed on for tests that look at what a sign-out saves. Setting the
    // preferences here leaves preferencesChanges empty, so tests can count its entries from zero.
    explicit AccountFixture(std::shared_ptr<const PreferencesStore> store = {})
        : RecordingFixture(std::move(store))
    {
        session->setAccount(localAccount());
        ProductPreferences hosted = session->preferences();
        hosted.mode = TranscriptionMode::hosted;
        session->setPreferences(hosted);
        session->signIn = signIns.hook();
        session->signInInBrowser = browserSignIns.hook();
        session->signOut = signOuts.hook();
        // Keeps the origin of each cancellation: tests expect Origin::task when the task's own
        // handle was cancelled, and Origin::app when cancelSignIn() or the switch to the browser
        // ended the sign-in.
        session->onCancelSignIn = [this](Origin origin) { cancellations.append(origin); };
    }

    static ProductAccount localAccount() { return ProductAccount {.name = u"Local account"_s}; }

    // Asks for a restoration answered through `restorations`. It returns nothing when the session
    // refuses to start one. Accounts that the session reports as restored are collected in
    // `restored`, so a dropped answer shows as an empty list.
    std::optional<SessionTask<void>> restore(bool includingLocal = false)
    {
        return session->restoreHostedAccount(includingLocal, restorations.hook(),
            [this](const ProductAccount &account) { restored.append(account); });
    }

    // One object per hook, so that a test can tell which hook the session called and can answer
    // the browser sign-in while the one in the app stays unanswered.
    HeldAnswers<ProductAccount> signIns;
    HeldAnswers<ProductAccount> browserSignIns;
    HeldAnswers<ProductAccount> restorations;
    HeldAnswers<NativeSignOutResult> signOuts;
    QList<Origin> cancellations;
    QList<ProductAccount> restored;
};

// How a task ended: none for success, else the sentence of its error ("cancelled" for a
// cancellation).
template<typename T>
std::optional<QString> outcomeOf(const SharedTask<T> &task)
{
    try {
        // Runs until the task has ended and throws the error it ended with. An error that neither
        // handler below takes leaves this function and fails the test.
        waitFor(task.future());
    } catch (const CancellationError &) {
        return u"cancelled"_s;
    } catch (const UserFacingError &error) {
        return error.description();
    }
    return std::nullopt;
}
}

TEST(ProductSessionAccount, ASignInSetsTheAccountAndClearsItsFlags)
{
    AccountFixture fixture;
    const std::optional<SessionTask<void>> signingIn = fixture.session->authenticate();
    ASSERT_TRUE(signingIn);
    // The flags are up as soon as authenticate() returns, before the event loop has run and the
    // hook has been called, so nothing else can slip in between.
    EXPECT_TRUE(fixture.session->isSigningIn());
    EXPECT_TRUE(fixture.session->isAccountTransitioning());
    EXPECT_FALSE(fixture.session->isIdleForApplicationTermination());
    ASSERT_TRUE(runUntil([&] { return fixture.signIns.calls() == 1; }));

    fixture.signIns.answer(signedInAccount());

    EXPECT_EQ(outcomeOf(signingIn->task), std::nullopt);
    EXPECT_EQ(fixture.session->account(), signedInAccount());
    EXPECT_FALSE(fixture.session->isSigningIn());
    EXPECT_FALSE(fixture.session->isAccountTransitioning());
    // One entry is expected per ended sign-in. The tests for a failed and for a cancelled sign-in
    // expect the same single entry.
    EXPECT_EQ(fixture.preferencesChanges.size(), 1);
    EXPECT_TRUE(fixture.session->hasRecordingAccount());
    EXPECT_TRUE(settle(*fixture.session));
}

TEST(ProductSessionAccount, ASignInOfTheSameAccountInvalidatesNothing)
{
    AccountFixture fixture;
    fixture.session->setAccount(signedInAccount());
    // The usage generation is read before the sign-in starts, so the comparison at the end covers
    // the whole operation.
    const quint64 usage = fixture.session->accountUsage().generation();
    const std::optional<SessionTask<void>> signingIn = fixture.session->authenticate();
    ASSERT_TRUE(runUntil([&] { return fixture.signIns.calls() == 1; }));
    // Read after the sign-in has begun and reached its hook, so this comparison covers just the
    // arrival of the answer. Signing in to the account already held must not move it.
    const quint64 control = fixture.session->recordingControlGeneration();

    fixture.signIns.answer(signedInAccount());

    EXPECT_EQ(outcomeOf(signingIn->task), std::nullopt);
    EXPECT_FALSE(fixture.session->isSigningIn());
    EXPECT_FALSE(fixture.session->isAccountTransitioning());
    EXPECT_EQ(fixture.session->recordingControlGeneration(), control);
    EXPECT_EQ(fixture.session->accountUsage().generation(), usage);
}

TEST(ProductSessionAccount, ASecondSignInIsRefusedAndTheFirstRunsOn)
{
    AccountFixture fixture;
    const std::optional<SessionTask<void>> first = fixture.session->authenticate();
    ASSERT_TRUE(runUntil([&] { return fixture.signIns.calls() == 1; }));

    // The refusal is an empty optional plus a message on the session. The first sign-in keeps its
    // pending hook call, its flag and its right to set the account, and no cancellation is
    // reported.
    EXPECT_FALSE(fixture.session->authenticate());

    EXPECT_EQ(fixture.session->errorMessage(), finishBeforeSignIn);
    EXPECT_TRUE(fixture.session->isSigningIn());
    EXPECT_TRUE(fixture.cancellations.isEmpty());
    fixture.signIns.answer(signedInAccount());
    EXPECT_EQ(outcomeOf(first->task), std::nullopt);
    EXPECT_EQ(fixture.session->account(), signedInAccount());
}

TEST(ProductSessionAccount, CancellingTheHandleEndsTheSignInQuietly)
{
    AccountFixture fixture;
    const std::optional<SessionTask<void>> signingIn = fixture.session->authenticate();
    ASSERT_TRUE(runUntil([&] { return fixture.signIns.calls() == 1; }));

    // auto drops the const of signingIn. Cancelling this copy must still reach the running
    // sign-in, as the checks below require.
    auto cancellation = signingIn->cancellation;
    cancellation.cancel();

    // The task ends as a success and not as "cancelled": the session has dealt with the
    // cancellation itself, so whoever waits on the task has no error to handle.
    EXPECT_EQ(outcomeOf(signingIn->task), std::nullopt);
    EXPECT_FALSE(fixture.session->isSigningIn());
    EXPECT_FALSE(fixture.session->isAccountTransitioning());
    EXPECT_EQ(fixture.cancellations, QList<Origin> {Origin::task});
    EXPECT_EQ(fixture.preferencesChanges.size(), 1);
    EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);
    // The hook's late answer changes nothing.
    fixture.signIns.answer(signedInAccount());
    // Gives the late answer the chance to be delivered. Without this the check below would pass
    // merely because no event had run.
    QCoreApplication::processEvents();
    EXPECT_EQ(fixture.session->account(), AccountFixture::localAccount());
}

TEST(ProductSessionAccount, ASignInFailureIsShownAndACancellationIsNot)
{
    // Both rounds fail the hook in the same way and differ just in the error type, so a fresh
    // fixture per round keeps the message of one from showing in the other.
    for (const bool cancelled : {false, true}) {
        AccountFixture fixture;
        const std::optional<SessionTask<void>> signingIn = fixture.session->authenticate();
        ASSERT_TRUE(runUntil([&] { return fixture.signIns.calls() == 1; }));
        fixture.signIns.fail(cancelled ? std::make_exception_ptr(CancellationError())
                                       : std::make_exception_ptr(ProductError(u"The sign-in was refused."_s)));
        // A failed sign-in ends its task without an error too. The failure has to be read from
        // errorMessage(), which stays empty for a cancellation.
        EXPECT_EQ(outcomeOf(signingIn->task), std::nullopt);
        EXPECT_EQ(fixture.session->errorMessage(),
            cancelled ? std::nullopt : std::optional<QString>(u"The sign-in was refused."_s));
        EXPECT_FALSE(fixture.session->isSigningIn());
        EXPECT_EQ(fixture.preferencesChanges.size(), 1);
    }
}

TEST(ProductSessionAccount, WithoutTheHookTheSignInSaysItIsNotConfigured)
{
    AccountFixture fixture;
    // A missing sign-in hook does not stop authenticate() from starting: it returns a task, and
    // the problem appears as the session's message. A missing sign-out hook is treated
    // differently, as requestSignOut() throws.
    fixture.session->signIn = nullptr;
    const std::optional<SessionTask<void>> signingIn = fixture.session->authenticate();
    ASSERT_TRUE(signingIn);
    EXPECT_EQ(outcomeOf(signingIn->task), std::nullopt);
    EXPECT_EQ(fixture.session->errorMessage(), u"Sign-in is not configured for this API connection yet."_s);
    EXPECT_FALSE(fixture.session->isSigningIn());
    EXPECT_FALSE(fixture.session->isAccountTransitioning());
}

TEST(ProductSessionAccount, SwitchesARunningSignInToTheBrowserOnce)
{
    AccountFixture fixture;
    // With no sign-in running there is nothing to move to the browser, so the query and the call
    // both say no.
    EXPECT_FALSE(fixture.session->canOpenSignInBrowser());
    EXPECT_FALSE(fixture.session->openSignInBrowser());
    const std::optional<SessionTask<void>> inApp = fixture.session->authenticate();
    ASSERT_TRUE(runUntil([&] { return fixture.signIns.calls() == 1; }));
    EXPECT_TRUE(fixture.session->canOpenSignInBrowser());

    // The switch cancels the sign-in in the app with Origin::app and starts one through
    // signInInBrowser, while isSigningIn() stays true throughout. Once the browser has taken over,
    // a second switch is refused.
    const std::optional<SessionTask<void>> inBrowser = fixture.session->openSignInBrowser();

    ASSERT_TRUE(inBrowser);
    EXPECT_EQ(fixture.cancellations, QList<Origin> {Origin::app});
    EXPECT_TRUE(fixture.session->isSigningIn());
    EXPECT_FALSE(fixture.session->openSignInBrowser());
    ASSERT_TRUE(runUntil([&] { return fixture.browserSignIns.calls() == 1; }));
    // The first task ends although `signIns` is never answered, so it does not depend on the
    // replaced hook coming back.
    EXPECT_EQ(outcomeOf(inApp->task), std::nullopt);
    fixture.browserSignIns.answer(signedInAccount());
    EXPECT_EQ(outcomeOf(inBrowser->task), std::nullopt);
    EXPECT_EQ(fixture.session->account(), signedInAccount());
}

TEST(ProductSessionAccount, CancelSignInActsOnlyOnARunningSignIn)
{
    AccountFixture fixture;
    // With no sign-in running this must be a complete no-op: neither a cancellation nor a
    // preferences change is reported.
    fixture.session->cancelSignIn();
    EXPECT_TRUE(fixture.cancellations.isEmpty());
    EXPECT_TRUE(fixture.preferencesChanges.isEmpty());

    const std::optional<SessionTask<void>> signingIn = fixture.session->authenticate();
    // Called straight after authenticate(), without running the event loop in between. The
    // cancellation, the preferences entry and the lowered flag are all expected before
    // cancelSignIn() returns.
    fixture.session->cancelSignIn();
    EXPECT_EQ(fixture.cancellations, QList<Origin> {Origin::app});
    EXPECT_EQ(fixture.preferencesChanges.size(), 1);
    EXPECT_FALSE(fixture.session->isSigningIn());
    EXPECT_EQ(outcomeOf(signingIn->task), std::nullopt);
    EXPECT_TRUE(settle(*fixture.session));
}

TEST(ProductSessionAccount, ASignInDropsARunningRestoration)
{
    AccountFixture fixture;
    ASSERT_TRUE(fixture.restore());
    ASSERT_TRUE(runUntil([&] { return fixture.restorations.calls() == 1; }));
    EXPECT_EQ(fixture.session->hostedAccountRestoration(), Restoration::restoring);

    const std::optional<SessionTask<void>> signingIn = fixture.session->authenticate();
    // Starting the sign-in resets the status at once, while the loader's answer is still
    // outstanding. The answer that follows must then be ignored, or the restoration could sign the
    // user in behind the back of the running sign-in.
    EXPECT_EQ(fixture.session->hostedAccountRestoration(), Restoration::idle);
    fixture.restorations.answer(signedInAccount());
    QCoreApplication::processEvents();

    EXPECT_EQ(fixture.session->account(), AccountFixture::localAccount());
    EXPECT_TRUE(fixture.restored.isEmpty());
    // Ends the sign-in that was left pending, so the fixture is not taken down with it still
    // running.
    fixture.session->cancelSignIn();
}

TEST(ProductSessionAccount, RestoresOncePerHostedContext)
{
    AccountFixture fixture;
    // Makes the same request each time, so a different result can come just from what the session
    // remembers about the context.
    const auto enter = [&fixture] {
        return fixture.session->restoreHostedAccountOnContextEntry(false, fixture.restorations.hook(),
            [](const ProductAccount &) {});
    };
    const std::optional<SessionTask<void>> first = enter();
    ASSERT_TRUE(first);
    // The entry is used up when the restoration starts, not when it succeeds. It is refused here
    // while the first one runs, and again below after that one has failed.
    EXPECT_FALSE(enter());
    ASSERT_TRUE(runUntil([&] { return fixture.restorations.calls() == 1; }));
    fixture.restorations.fail(std::make_exception_ptr(ProductError(u"Sign in again."_s)));
    EXPECT_EQ(outcomeOf(first->task), std::nullopt);
    EXPECT_FALSE(enter());

    ProductPreferences local = fixture.session->preferences();
    local.mode = TranscriptionMode::local;
    fixture.session->setPreferences(local);
    // A local context is entered once too, but restores only when asked to include it.
    EXPECT_FALSE(enter());
    // The variable is reused to go back to hosted mode. Having left for local mode in between
    // makes this a new entry, so a restoration may start again.
    local.mode = TranscriptionMode::hosted;
    fixture.session->setPreferences(local);
    EXPECT_TRUE(enter());
}

TEST(ProductSessionAccount, RestoresOnlyWhenSignedOutAndNotBusy)
{
    // prepare brings a fresh fixture into the state under test, and starts says whether a
    // restoration may begin from there. includingLocal is passed on to the session and makes the
    // difference between the two rows in local mode.
    struct Case {
        const char *name;
        std::function<void(AccountFixture &)> prepare;
        bool includingLocal;
        bool starts;
    };
    const auto local = [](AccountFixture &fixture) {
        ProductPreferences preferences = fixture.session->preferences();
        preferences.mode = TranscriptionMode::local;
        fixture.session->setPreferences(preferences);
    };
    const Case cases[] = {
        {"hosted", [](AccountFixture &) {}, false, true},
        {"local", local, false, false},
        {"local, included", local, true, true},
        {"signed in", [](AccountFixture &fixture) { fixture.session->setAccount(signedInAccount()); }, false, false},
        {"recording", [](AccountFixture &fixture) { fixture.driver->sendEvent(snapshotIn(RecordingPhase::recording)); },
         false, false},
        {"account transition", [](AccountFixture &fixture) { fixture.session->setIsAccountTransitioning(true); }, false,
         false},
        {"preparing to quit", [](AccountFixture &fixture) { fixture.session->beginApplicationTermination(); }, false, false},
    };
    for (const Case &restoreCase : cases) {
        SCOPED_TRACE(restoreCase.name);
        AccountFixture fixture;
        restoreCase.prepare(fixture);
        const std::optional<SessionTask<void>> restoring = fixture.restore(restoreCase.includingLocal);
        EXPECT_EQ(restoring.has_value(), restoreCase.starts);
        // A refused restoration makes no hook call, so waiting for one below would fail the test.
        if (!restoring)
            continue;
        ASSERT_TRUE(runUntil([&] { return fixture.restorations.calls() == 1; }));
        fixture.restorations.answer(signedInAccount());
        EXPECT_EQ(outcomeOf(restoring->task), std::nullopt);
        EXPECT_EQ(fixture.restored, QList<ProductAccount> {signedInAccount()});
    }

    // Kept out of the table because this refusal also sets a message. The fixture is otherwise in
    // the state that starts a restoration in the "hosted" row, so the unsaved recording is the
    // sole reason for the refusal.
    AccountFixture fixture;
    fixture.driver->unsavedRecordings = true;
    EXPECT_FALSE(fixture.restore());
    EXPECT_EQ(fixture.session->errorMessage(),
        u"An unsaved transcript is still held here. Resolve it before changing accounts or transcription mode."_s);
}

TEST(ProductSessionAccount, ARestorationEndsInItsStatus)
{
    // status and detail are what the session shows once the loader has ended. restores says
    // whether the account was taken over, and retries whether retryHostedAccount() may start again
    // afterwards.
    struct Case {
        const char *name;
        std::function<void(HeldAnswers<ProductAccount> &)> answer;
        HostedAccountRestoration status;
        QString detail;
        bool restores;
        bool retries;
    };
    const Case cases[] = {
        {"restored", [](HeldAnswers<ProductAccount> &answers) { answers.answer(signedInAccount()); }, Restoration::idle,
         u"ada@example.com"_s, true, false},
        {"connection unavailable",
         [](HeldAnswers<ProductAccount> &answers) {
             answers.fail(std::make_exception_ptr(HostedAccountRestoreError::connectionUnavailable()));
         },
         Restoration::retryAvailable, u"Connection unavailable"_s, false, true},
        {"refused",
         [](HeldAnswers<ProductAccount> &answers) {
             // An error other than a lost connection or a cancellation turns into a request to
             // sign in that carries the error's own text. A lost connection leads to
             // retryAvailable instead, and a cancellation goes back to idle.
             answers.fail(std::make_exception_ptr(ProductError(u"Your session has ended. Sign in again."_s)));
         },
         Restoration::signInRequiredWith(u"Your session has ended. Sign in again."_s), u"Sign in required"_s, false,
         false},
        {"cancelled", [](HeldAnswers<ProductAccount> &answers) { answers.fail(std::make_exception_ptr(CancellationError())); },
         Restoration::idle, u"Sign in required"_s, false, false},
    };
    for (const Case &restoration : cases) {
        SCOPED_TRACE(restoration.name);
        AccountFixture fixture;
        const std::optional<SessionTask<void>> restoring = fixture.restore();
        ASSERT_TRUE(runUntil([&] { return fixture.restorations.calls() == 1; }));
        EXPECT_EQ(fixture.session->accountDisplayDetail(), u"Reconnecting…"_s);

        restoration.answer(fixture.restorations);

        EXPECT_EQ(outcomeOf(restoring->task), std::nullopt);
        EXPECT_EQ(fixture.session->hostedAccountRestoration(), restoration.status);
        EXPECT_EQ(fixture.session->accountDisplayDetail(), restoration.detail);
        // Failed restorations are told through the status and the account detail alone, not
        // through the session's error message.
        EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);
        EXPECT_EQ(fixture.session->account().isSignedIn, restoration.restores);
        EXPECT_EQ(fixture.restored.size(), restoration.restores ? 1 : 0);
        // A restored account's Library is loaded again.
        EXPECT_TRUE(runUntil([&] { return fixture.session->backgroundWork()->isIdle(); }));
        // Counted after the background work has gone idle, so a refresh that starts late is
        // included. Restorations that brought no account must not ask the driver for the Library.
        EXPECT_EQ(fixture.driver->callsOf(FakeSessionDriver::Member::refresh).size(), restoration.restores ? 1 : 0);

        // No loader is passed here. That `restorations` receives a second call shows that the
        // session kept the loader of the first attempt, and `restored` shows that it kept the
        // callback as well.
        const std::optional<SessionTask<void>> retry = fixture.session->retryHostedAccount();
        EXPECT_EQ(retry.has_value(), restoration.retries);
        if (retry) {
            ASSERT_TRUE(runUntil([&] { return fixture.restorations.calls() == 2; }));
            fixture.restorations.answer(signedInAccount());
            EXPECT_EQ(outcomeOf(retry->task), std::nullopt);
            EXPECT_EQ(fixture.restored, QList<ProductAccount> {signedInAccount()});
        }
    }
}

TEST(ProductSessionAccount, SignsOutAndFallsBackToLocalMode)
{
    // failure is expected both as the error of the task and as the session's message. signedOut is
    // separate from it because a sign-out can fail and still remove the account, as in the row
    // with the unconfirmed revocation.
    struct Case {
        const char *name;
        std::function<void(HeldAnswers<NativeSignOutResult> &)> answer;
        std::optional<QString> failure;
        std::optional<QString> notice;
        bool signedOut;
    };
    // Builds the step for a table row: the outer call fixes the kind of error, and the function it
    // returns fails the pending sign-out with it.
    const auto failWith = [](NativeSignOutError::Kind kind) {
        return [kind](HeldAnswers<NativeSignOutResult> &answers) {
            answers.fail(std::make_exception_ptr(NativeSignOutError(kind)));
        };
    };
    const Case cases[] = {
        {"signed out", [](HeldAnswers<NativeSignOutResult> &answers) { answers.answer(NativeSignOutResult::signedOut); },
         std::nullopt, u"Signed out on this computer."_s, true},
        {"already signed out",
         [](HeldAnswers<NativeSignOutResult> &answers) { answers.answer(NativeSignOutResult::alreadySignedOut); },
         std::nullopt, u"Already signed out on this computer."_s, true},
        {"revocation unconfirmed", failWith(NativeSignOutError::Kind::remoteRevocationUnconfirmed),
         u"Signed out on this computer. Remote session revocation could not be confirmed."_s, std::nullopt, true},
        {"local removal failed", failWith(NativeSignOutError::Kind::localRemovalFailed),
         u"The saved credential could not be removed on this computer. Remote revocation was not attempted."_s,
         std::nullopt, false},
        {"another error",
         [](HeldAnswers<NativeSignOutResult> &answers) {
             // The text of an unexpected error is not passed on. The expected message is
             // contextChanged, and the account and hosted mode both stay.
             answers.fail(std::make_exception_ptr(ProductError(u"The service is down."_s)));
         },
         contextChanged, std::nullopt, false},
    };
    for (const Case &signOut : cases) {
        SCOPED_TRACE(signOut.name);
        // The store begins in hosted mode, so finding local mode in it later proves that the
        // sign-out saved the change and did not merely alter the session.
        TemporaryPreferences stored([](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::hosted; });
        AccountFixture fixture(stored.store());
        fixture.session->setAccount(signedInAccount());
        // Gives the session a recording, a paste receipt and an old message, so that the later
        // checks for emptiness have something to see removed.
        fixture.driver->sendEvent(DriverEvent::library({recordingItem(u"a"_s)}));
        fixture.driver->sendEvent(DriverEvent::pasteHistory({PasteReceipt {}}));
        fixture.session->setErrorMessage(u"Old problem."_s);

        const SessionTask<NativeSignOutResult> signingOut = fixture.session->requestSignOut();
        EXPECT_TRUE(fixture.session->isAccountTransitioning());
        // The old message is gone as soon as the sign-out starts, so a message found at the end
        // belongs to this sign-out.
        EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);
        ASSERT_TRUE(runUntil([&] { return fixture.signOuts.calls() == 1; }));
        signOut.answer(fixture.signOuts);

        EXPECT_EQ(outcomeOf(signingOut.task), signOut.failure);
        EXPECT_EQ(fixture.session->errorMessage(), signOut.failure);
        EXPECT_EQ(fixture.session->notice(), signOut.notice);
        EXPECT_FALSE(fixture.session->isAccountTransitioning());
        EXPECT_EQ(fixture.session->account().isSignedIn, !signOut.signedOut);
        if (signOut.signedOut) {
            EXPECT_EQ(fixture.session->account(), AccountFixture::localAccount());
            EXPECT_TRUE(fixture.session->recordings().isEmpty());
            EXPECT_TRUE(fixture.session->pasteReceipts().isEmpty());
            EXPECT_EQ(fixture.session->preferences().mode, TranscriptionMode::local);
            EXPECT_EQ(stored.store()->load().mode, TranscriptionMode::local);
            // After the old account's recordings have been dropped, the Library is asked for
            // again. The request may come after the task has ended, hence the wait.
            EXPECT_TRUE(runUntil([&] { return !fixture.driver->callsOf(FakeSessionDriver::Member::refresh).isEmpty(); }));
        } else {
            EXPECT_EQ(fixture.session->preferences().mode, TranscriptionMode::hosted);
        }
    }
}

TEST(ProductSessionAccount, ASignOutWhoseLocalModeCannotBeSavedStillSignsOut)
{
    TemporaryHome home;
    // The folder does not exist yet. The store gets its path first, and a file takes the same
    // place once the fixture has been set up.
    const QString folder = home.path() + u"/state"_s;
    const auto store = std::make_shared<PreferencesStore>(folder);
    AccountFixture fixture(store);
    fixture.session->setAccount(signedInAccount());
    // A file where the store's folder should be: nothing can be saved there.
    QFile blocker(folder);
    // Opening would fail if a folder were already there, so this also confirms that the fixture
    // has saved nothing up to now.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const SessionTask<NativeSignOutResult> signingOut = fixture.session->requestSignOut();
    ASSERT_TRUE(runUntil([&] { return fixture.signOuts.calls() == 1; }));
    fixture.signOuts.answer(NativeSignOutResult::signedOut);

    // The failed save is reported as an error although the sign-out itself went through. The
    // account is gone and the session works in local mode, which the shell is told about through
    // preferencesChanges.
    const QString unsaved = u"Signed out on this computer, but the local-mode setting could not be saved."_s;
    EXPECT_EQ(outcomeOf(signingOut.task), unsaved);
    EXPECT_EQ(fixture.session->errorMessage(), unsaved);
    EXPECT_EQ(fixture.session->account(), AccountFixture::localAccount());
    EXPECT_EQ(fixture.session->preferences().mode, TranscriptionMode::local);
    ASSERT_FALSE(fixture.preferencesChanges.isEmpty());
    EXPECT_EQ(fixture.preferencesChanges.last().mode, TranscriptionMode::local);
}

TEST(ProductSessionAccount, RefusesASignOutThatCannotStart)
{
    // Returns the sentence of the refusal, or nothing when a sign-out starts. requestSignOut()
    // throws directly for these refusals, so no task has to be awaited to learn of them.
    const auto refusal = [](ProductSession &session) -> std::optional<QString> {
        try {
            session.requestSignOut();
        } catch (const UserFacingError &error) {
            return error.description();
        }
        return std::nullopt;
    };
    AccountFixture recording;
    recording.driver->sendEvent(snapshotIn(RecordingPhase::recording));
    EXPECT_EQ(refusal(*recording.session), u"Finish recording or the account change before signing out."_s);

    AccountFixture withoutHook;
    withoutHook.session->signOut = nullptr;
    EXPECT_EQ(refusal(*withoutHook.session), NativeSignOutError(NativeSignOutError::Kind::unavailable).description());
    // disconnect() meets the same obstacle but does not throw: the sentence goes to
    // errorMessage(), and the transition flag must not be left up.
    withoutHook.session->disconnect();
    EXPECT_EQ(withoutHook.session->errorMessage(), NativeSignOutError(NativeSignOutError::Kind::unavailable).description());
    EXPECT_FALSE(withoutHook.session->isAccountTransitioning());
}

TEST(ProductSessionAccount, ASignOutOvertakenByAnotherAccountOperationChangesNothing)
{
    AccountFixture fixture;
    fixture.session->setAccount(signedInAccount());
    const SessionTask<NativeSignOutResult> signingOut = fixture.session->requestSignOut();
    ASSERT_TRUE(runUntil([&] { return fixture.signOuts.calls() == 1; }));

    // Changing the API base while the sign-out is pending counts as a change of context. The hook
    // is deliberately left unanswered: the task has to end because of the change alone.
    ProductPreferences otherBase = fixture.session->preferences();
    otherBase.apiBase = u"https://other.example.com/"_s;
    fixture.session->setPreferences(otherBase);

    EXPECT_EQ(outcomeOf(signingOut.task), contextChanged);
    // Whoever asked for the sign-out gets the error through the task, but the session shows no
    // message. That differs from a hook failing with an unexpected error, where the same sentence
    // is shown as well.
    EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);
    EXPECT_TRUE(fixture.session->account().isSignedIn);
}

TEST(ProductSessionAccount, AnAccountChangeMovesTheContextOnButNotANameChange)
{
    AccountFixture fixture;
    QStringList catalogLoads;
    // The co_return after the throw is not reached, but it makes the lambda a coroutine. Without
    // it the error would be thrown by the call itself instead of ending the returned task.
    fixture.session->hostedProviders().setLoader([&catalogLoads](QString apiBase) -> QCoro::Task<HostedProviderCatalog> {
        catalogLoads.append(apiBase);
        throw ProductError(u"offline"_s);
        co_return HostedProviderCatalog();
    });
    // Begins a restoration and does not run the event loop, so that the account change below meets
    // one that has started but has not yet called its loader.
    ASSERT_TRUE(fixture.restore());
    const quint64 control = fixture.session->recordingControlGeneration();
    const quint64 library = fixture.session->libraryActionGeneration();
    const quint64 usage = fixture.session->accountUsage().generation();

    fixture.session->setAccount(signedInAccount());

    // Exactly one step is expected for the control and Library generations, so a change of account
    // that counted twice would fail here. The usage generation is merely required to differ.
    EXPECT_EQ(fixture.session->recordingControlGeneration(), control + 1);
    EXPECT_EQ(fixture.session->libraryActionGeneration(), library + 1);
    EXPECT_EQ(fixture.session->hostedAccountRestoration(), Restoration::idle);
    EXPECT_NE(fixture.session->accountUsage().generation(), usage);
    EXPECT_TRUE(runUntil([&catalogLoads] { return catalogLoads.size() == 1; }));

    // Name and e-mail differ from the account set before. The generations must stay at control + 1
    // and library + 1, which keeps running work valid, while the new details still reach
    // account().
    ProductAccount renamed = signedInAccount(true);
    renamed.name = u"Ada L."_s;
    renamed.email = std::nullopt;
    fixture.session->setAccount(renamed);
    EXPECT_EQ(fixture.session->recordingControlGeneration(), control + 1);
    EXPECT_EQ(fixture.session->libraryActionGeneration(), library + 1);
    // The restoration was cut off before it asked for the account.
    EXPECT_TRUE(settle(*fixture.session));
    EXPECT_EQ(fixture.restorations.calls(), 0);
    EXPECT_EQ(fixture.session->account(), renamed);
}

TEST(ProductSessionAccount, DisplaysTheAccount)
{
    struct Case {
        const char *name;
        ProductAccount account;
        TranscriptionMode mode;
        QString displayName;
        QString detail;
    };
    ProductAccount withoutEmail = signedInAccount();
    withoutEmail.email = std::nullopt;
    // "Hosted account" appears in two roles: as the detail when a signed-in account has no e-mail,
    // even in local mode, and as the name when nobody is signed in but the mode is hosted.
    const Case cases[] = {
        {"signed in", signedInAccount(), TranscriptionMode::hosted, u"Ada"_s, u"ada@example.com"_s},
        {"signed in without e-mail", withoutEmail, TranscriptionMode::local, u"Ada"_s, u"Hosted account"_s},
        {"signed out, local", AccountFixture::localAccount(), TranscriptionMode::local, u"Sign in"_s, u"Free local mode"_s},
        {"signed out, hosted", AccountFixture::localAccount(), TranscriptionMode::hosted, u"Hosted account"_s,
         u"Sign in required"_s},
    };
    for (const Case &display : cases) {
        SCOPED_TRACE(display.name);
        AccountFixture fixture;
        fixture.session->setAccount(display.account);
        ProductPreferences preferences = fixture.session->preferences();
        preferences.mode = display.mode;
        fixture.session->setPreferences(preferences);
        EXPECT_EQ(fixture.session->accountDisplayName(), display.displayName);
        EXPECT_EQ(fixture.session->accountDisplayDetail(), display.detail);
    }
}

TEST(ProductSessionAccount, NeedsOnboardingWithoutARecordingAccountOrAnUnresolvedCapture)
{
    AccountFixture fixture;
    EXPECT_TRUE(fixture.session->needsAccountOnboarding());
    // The reasons are tried one at a time. Each is taken back before the next is set, so that a
    // wrong answer points to a single cause.
    fixture.driver->unresolvedCapture = true;
    EXPECT_FALSE(fixture.session->needsAccountOnboarding());
    fixture.driver->unresolvedCapture = false;
    fixture.driver->sendEvent(snapshotIn(RecordingPhase::recording));
    EXPECT_FALSE(fixture.session->needsAccountOnboarding());
    // Leaves the recording phase before the account is set. Otherwise the recording alone would
    // explain the last result.
    fixture.driver->sendEvent(snapshotIn(RecordingPhase::ready));
    fixture.session->setAccount(signedInAccount());
    EXPECT_FALSE(fixture.session->needsAccountOnboarding());
}

TEST(ProductSessionAccount, OpensTheAccountPageThroughPerform)
{
    AccountFixture fixture;
    int opened = 0;
    // Counts its calls and then fails, so one run shows both that the hook was reached and that
    // its error ends up as the session's message. The unreachable co_return makes the lambda a
    // coroutine.
    fixture.session->manageAccount = [&opened]() -> QCoro::Task<void> {
        ++opened;
        throw ProductError(u"The account page could not be opened."_s);
        co_return;
    };
    fixture.session->setProfilePresented(true);

    fixture.session->openAccount();
    // The profile is closed by openAccount() itself, before the event loop has had a chance to run
    // the hook.
    EXPECT_FALSE(fixture.session->profilePresented());
    ASSERT_TRUE(settle(*fixture.session));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(fixture.session->errorMessage(), u"The account page could not be opened."_s);

    // During an account change the request must be dropped: after settling, the hook has still
    // been called just once.
    fixture.session->setIsAccountTransitioning(true);
    fixture.session->openAccount();
    ASSERT_TRUE(settle(*fixture.session));
    EXPECT_EQ(opened, 1);
}

TEST(ProductSessionAccount, ALostHostedSignInAsksForANewOneBeforeAnyRecordingAndANewSignInMendsIt)
{
    const QString lost = u"Session renewal was interrupted. Sign in again to recover it safely."_s;
    AccountFixture fixture;
    ProductSession &session = *fixture.session;
    session.setAccount(signedInAccount());
    ASSERT_TRUE(session.hasRecordingAccount());
    // Taken before the loss, to show that losing the sign-in does not count as a change of
    // account.
    const quint64 control = session.recordingControlGeneration();

    session.loseHostedSignIn(lost);

    EXPECT_FALSE(session.hasRecordingAccount());
    // The account stays in place with the same id and is marked as an offline profile. That mark
    // goes along with hasRecordingAccount() turning false, while the reason is kept in
    // hostedSignInRequired() and in the restoration status.
    EXPECT_TRUE(session.account().isOfflineProfile);
    EXPECT_EQ(session.account().id, signedInAccount().id);
    EXPECT_EQ(session.hostedSignInRequired(), lost);
    EXPECT_EQ(session.hostedAccountRestoration(), Restoration::signInRequiredWith(lost));
    // The same account: nothing of its Library work is cut off.
    EXPECT_EQ(session.recordingControlGeneration(), control);
    // No refresh that could only fail, and a recording asks for the sign-in before it starts.
    const qsizetype refreshes = fixture.callsOf(FakeSessionDriver::Member::refresh);
    // The plain refresh is dropped without an exception. The two request calls that follow throw
    // instead, because their caller needs an answer.
    session.refresh();
    // Asked for directly (the control socket), they are refused as needing a sign-in.
    try {
        // The refusal has to be thrown by the call itself. If it returns, the next line records a
        // failure; an exception of another type would leave the test and fail it too.
        session.requestLibraryRefresh();
        ADD_FAILURE() << "a refresh began";
    } catch (const LibraryRefreshRequestError &refusal) {
        EXPECT_EQ(refusal, LibraryRefreshRequestError(LibraryRefreshRequestError::Kind::notSignedIn));
    }
    try {
        session.requestTranscriptionRetry(u"a"_s, TranscriptionRetryIntent::recover);
        ADD_FAILURE() << "a retry began";
    } catch (const TranscriptionRetryError &refusal) {
        EXPECT_EQ(refusal.kind(), TranscriptionRetryError::Kind::notSignedIn);
    }
    EXPECT_TRUE(settle(session));
    // Checked after settling, so it covers both the plain refresh and the requested one: neither
    // may have reached the driver.
    EXPECT_EQ(fixture.callsOf(FakeSessionDriver::Member::refresh), refreshes);
    const int accountRequests = fixture.accountRequests;
    // The attempt to record ends before the driver's start is called. It shows the reason for the
    // lost sign-in and adds one to accountRequests, which is how the shell is asked for an
    // account.
    session.start();
    EXPECT_TRUE(settle(session));
    EXPECT_EQ(session.errorMessage(), lost);
    EXPECT_EQ(fixture.callsOf(FakeSessionDriver::Member::start), 0);
    EXPECT_EQ(fixture.accountRequests, accountRequests + 1);

    // Signing in to the same account again is enough: it replaces the offline profile and clears
    // the stored reason, so recording is possible once more.
    const std::optional<SessionTask<void>> signingIn = session.authenticate();
    ASSERT_TRUE(signingIn);
    ASSERT_TRUE(runUntil([&] { return fixture.signIns.calls() == 1; }));
    fixture.signIns.answer(signedInAccount());
    EXPECT_EQ(outcomeOf(signingIn->task), std::nullopt);
    EXPECT_TRUE(session.hasRecordingAccount());
    EXPECT_EQ(session.hostedSignInRequired(), std::nullopt);
}

TEST(ProductSessionAccount, OnlyAnAccountSignedInForHostedModeCanLoseItsSignIn)
{
    const QString lost = u"Sign in again to use hosted transcription. Local recording remains available offline."_s;
    struct Case {
        const char *name;
        ProductAccount account;
        TranscriptionMode mode;
    };
    ProductAccount offline = signedInAccount();
    offline.isOfflineProfile = true;
    // Each row breaks one condition for losing a sign-in: an account that is signed in, hosted
    // mode, and a profile that is not already offline.
    const Case cases[] = {
        {"signed out", AccountFixture::localAccount(), TranscriptionMode::hosted},
        {"local mode", signedInAccount(), TranscriptionMode::local},
        {"offline profile", offline, TranscriptionMode::hosted},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        AccountFixture fixture;
        fixture.session->setAccount(row.account);
        ProductPreferences preferences = fixture.session->preferences();
        preferences.mode = row.mode;
        fixture.session->setPreferences(preferences);
        fixture.session->loseHostedSignIn(lost);
        // Compares the whole account, so an offline mark set by mistake on the local-mode row
        // would be noticed. The idle status below shows that the sentence was not taken up either.
        EXPECT_EQ(fixture.session->account(), row.account);
        EXPECT_EQ(fixture.session->hostedAccountRestoration(), Restoration(Restoration::idle));
    }
}
