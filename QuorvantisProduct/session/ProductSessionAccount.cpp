// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductSession.h"

#include "ErrorDescription.h"

#include <QuorvantisProduct/account/HostedAccountRestoreError.h>
#include <QuorvantisProduct/account/NativeSignOutError.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ProductWorkTicket.h>

#include <QuorvantisFoundation/DeferredLauncher.h>

// Every account operation belongs to the account-operation generation: starting one, or a change
// of account or hosted context, cancels the others, and a late result of a cancelled one is
// dropped. The sign-in, restoration and sign-out tasks hold the session weakly and one work ticket
// each; they are current while the session exists, the generation they began with is still the
// session's and their own token was not cancelled.

namespace {
const auto finishBeforeSignIn = QStringLiteral("Finish recording or the account change before signing in.");
const auto finishBeforeSignOut = QStringLiteral("Finish recording or the account change before signing out.");
const auto signInNotConfigured = QStringLiteral("Sign-in is not configured for this API connection yet.");
const auto localAccountName = QStringLiteral("Local account");
// Also serves as a marker: setWaitingForKeyring compares the shown error with this exact text to
// decide whether the message is its own to clear.
const auto captureWaitsForKeyring = QStringLiteral(
    "Hosted transcription of this recording is waiting for the keyring to be unlocked. Your captured audio stays on "
    "this computer.");

using CancellationOrigin = AuthenticationHandoffStatus::CancellationOrigin;

// The sign-out failure a hook's error stands for: any error that is not one counts as a sign-out
// whose completion could not be confirmed.
NativeSignOutError signOutFailure(const std::exception_ptr &error)
{
    // The pointer must hold an exception, because rethrowing a null one is undefined. runSignOut
    // asks only when it has no result, and then its catch block has filled the pointer.
    try {
        std::rethrow_exception(error);
    } catch (const NativeSignOutError &failure) {
        return failure;
    } catch (...) {
        return NativeSignOutError(NativeSignOutError::Kind::cancelled);
    }
}
}

// What an account task holds in its frame.
struct ProductSession::AccountRun {
    // The session can be destroyed while the task is suspended, so after each wait this pointer
    // has to be tested again before it is used.
    QPointer<ProductSession> session;
    quint64 generation = 0;
    CancellationToken cancellation;
    std::shared_ptr<ProductWorkTicket> ticket;

    bool isCurrent() const
    {
        // The session test comes first because the comparison after it reads through the pointer.
        // With generation 5 stored, a session that has moved on to 6 makes this false even if the
        // token was never cancelled.
        return session && session->m_accountOperationGeneration == generation && !cancellation.isCancelled();
    }
    // No later account operation has begun, whether or not this one was cancelled.
    bool isLatest() const { return session && session->m_accountOperationGeneration == generation; }
};

// Records the generation as it stands at the call, so callers must advance the counter first. If
// it goes from 4 to 5 and the run is made afterwards, the run holds 5; made before, it would hold
// 4 and count as outdated from the start.
ProductSession::AccountRun ProductSession::beginAccountRun(const CancellationSource &cancellation)
{
    return AccountRun {
        .session = this,
        .generation = m_accountOperationGeneration,
        .cancellation = cancellation.token(),
        .ticket = std::make_shared<ProductWorkTicket>(m_backgroundWork),
    };
}

void ProductSession::setAccount(ProductAccount account)
{
    // Copied before publish replaces m_account, so that the old and new identity can still be
    // compared below.
    const ProductAccount previous = m_account;
    publish(m_account, std::move(account));
    // Set ahead of the early return, so the API base recorded for a signed-in account is renewed
    // even when the same account is set again.
    m_accountAuthority = m_account.isSignedIn ? std::optional<QString>(apiBaseText(m_preferences.apiBase)) : std::nullopt;
    // Only the identifier and the signed-in flag count as a change of account. A new name or
    // offline flag is published, but leaves running work and the generations alone;
    // loseHostedSignIn depends on this.
    if (previous.id == m_account.id && previous.isSignedIn == m_account.isSignedIn)
        return;
    ++m_recordingControlGeneration;
    ++m_libraryActionGeneration;
    invalidateLibraryRefresh();
    invalidateLibraryMutation();
    invalidateTranscriptionRetry();
    // This advances the account generation, so a task that calls setAccount with a different
    // account is itself no longer current or latest afterwards. Such a task has to clear its own
    // state before the call.
    invalidateAccountOperation(CancellationOrigin::context);
    updateHostedProviderContext();
    m_accountUsage->updateContext(m_preferences.apiBase, m_preferences.mode, m_account);
}

void ProductSession::invalidateAccountOperation(CancellationOrigin cancellationOrigin)
{
    // Advanced before anything is published or cancelled, so that code reached from the steps
    // below already finds the earlier runs outdated.
    ++m_accountOperationGeneration;
    // The sources are moved out of the members before they are cancelled, so a nested call finds
    // both empty and does not cancel the same task twice.
    std::optional<CancellationSource> signIn = std::exchange(m_signInTask, std::nullopt);
    std::optional<CancellationSource> signOut = std::exchange(m_signOutTask, std::nullopt);
    // Read before the flag is cleared on the next line; otherwise the cancel hook at the end would
    // never be called.
    const bool wasSigningIn = m_isSigningIn;
    publish(m_isSigningIn, false);
    setIsAccountTransitioning(false);
    publish(m_hostedAccountRestoration, HostedAccountRestoration(HostedAccountRestoration::idle));
    m_hostedAccountRetry.reset();
    if (signIn)
        signIn->cancel();
    if (signOut)
        signOut->cancel();
    if (wasSigningIn && onCancelSignIn)
        onCancelSignIn(cancellationOrigin);
}

void ProductSession::tellPreferencesChanged()
{
    if (onPreferencesChanged)
        onPreferencesChanged(m_preferences);
}

// ---- Sign-in

std::optional<SessionTask<void>> ProductSession::authenticate()
{
    return authenticate(signIn, false);
}

bool ProductSession::canOpenSignInBrowser() const
{
    return m_isSigningIn && !m_isUsingExternalSignIn && signInInBrowser;
}

std::optional<SessionTask<void>> ProductSession::openSignInBrowser()
{
    if (!canOpenSignInBrowser())
        return std::nullopt;
    // The running sign-in must end first, because authenticate refuses while an account transition
    // is under way. It also means that the invalidation inside authenticate finds no sign-in left
    // and does not report a second cancellation.
    cancelSignIn();
    setErrorMessage(std::nullopt);
    return authenticate(signInInBrowser, true);
}

void ProductSession::cancelSignIn()
{
    if (!m_isSigningIn)
        return;
    invalidateAccountOperation(CancellationOrigin::app);
    tellPreferencesChanged();
}

std::optional<SessionTask<void>> ProductSession::authenticate(AccountLoader signIn, bool externalBrowser)
{
    if (m_isPreparingToTerminate || m_snapshot.isBusy() || m_isAccountTransitioning) {
        setErrorMessage(finishBeforeSignIn);
        return std::nullopt;
    }
    if (showsUnsavedContext())
        return std::nullopt;
    // Must come before the flags are set and the run is made: it clears both flags and advances
    // the generation that the run will record.
    invalidateAccountOperation(CancellationOrigin::context);
    ++m_recordingControlGeneration;
    m_driver->cancelBackgroundWork();
    stopPlayback();
    m_isUsingExternalSignIn = externalBrowser;
    setIsAccountTransitioning(true);
    publish(m_isSigningIn, true);

    const CancellationSource cancellation;
    SharedTask<void> task = launch(this, [run = beginAccountRun(cancellation), signIn = std::move(signIn)] {
        return runSignIn(run, signIn);
    });
    // The member lets invalidateAccountOperation cancel this sign-in, while the returned task
    // gives the caller the same means. Cancelling through the caller's side leaves the generation
    // unchanged, which is why runSignIn has a separate ending for it.
    m_signInTask = cancellation;
    return SessionTask<void> {std::move(task), cancellation};
}

// The outcome is kept in two locals, account or failure, and applied only if the run is still
// current after the wait. A run that lost its generation changes nothing; one whose own token was
// cancelled still falls through to the cleanup at the end.
QCoro::Task<void> ProductSession::runSignIn(AccountRun run, AccountLoader signIn)
{
    if (run.isCurrent()) {
        std::optional<ProductAccount> account;
        std::exception_ptr failure;
        try {
            // Thrown inside the try block, so a missing hook takes the same path as a failed
            // sign-in and its text becomes the error message.
            if (!signIn)
                throw ProductError(signInNotConfigured);
            QCoro::Task<ProductAccount> signingIn = unlessCancelled<ProductAccount>(signIn, run.cancellation);
            account = co_await std::move(signingIn);
        } catch (...) {
            failure = std::current_exception();
        }
        if (account && run.isCurrent()) {
            ProductSession &session = *run.session;
            // The sign-in state is cleared before setAccount on purpose. A changed account makes
            // setAccount invalidate the current operation, and with the flag and source still in
            // place that would cancel this finished sign-in and report it to onCancelSignIn.
            session.m_signInTask.reset();
            session.publish(session.m_isSigningIn, false);
            session.setIsAccountTransitioning(false);
            session.setAccount(*account);
            session.tellPreferencesChanged();
        } else if (failure && run.isCurrent()) {
            run.session->tellPreferencesChanged();
            const std::optional<QString> description = errorDescription(failure);
            // Checked again because the preferences hook just called may have started or cancelled
            // an account operation. A failure without a description shows no message.
            if (run.isCurrent() && description)
                run.session->setErrorMessage(*description);
        }
    }
    // After a successful sign-in to a different account this returns, since setAccount has
    // advanced the generation. Failures and cancellations through the run's own token go on, so
    // that the transition flags do not stay set.
    if (!run.isLatest())
        co_return;
    ProductSession &session = *run.session;
    session.m_signInTask.reset();
    session.publish(session.m_isSigningIn, false);
    session.setIsAccountTransitioning(false);
    // Reached with the generation unchanged, so the cancellation did not come through
    // invalidateAccountOperation and the hook has not been told of it yet.
    if (run.cancellation.isCancelled()) {
        if (session.onCancelSignIn)
            session.onCancelSignIn(CancellationOrigin::task);
        session.tellPreferencesChanged();
    }
}

// ---- Restoration

std::optional<SessionTask<void>> ProductSession::restoreHostedAccountOnContextEntry(bool includingLocal, AccountLoader load,
                                                                                  AccountCompletion onRestored)
{
    const std::pair<QString, TranscriptionMode> context {apiBaseText(m_preferences.apiBase), m_preferences.mode};
    if (m_lastAccountRestoreContext == context)
        return std::nullopt;
    // Remembered before restoreHostedAccount decides, so a refusal there also counts as the
    // attempt for this pair of API base and mode. Calling again with the same pair does nothing
    // until a call with another pair replaces it.
    m_lastAccountRestoreContext = context;
    return restoreHostedAccount(includingLocal, std::move(load), std::move(onRestored));
}

std::optional<SessionTask<void>> ProductSession::restoreHostedAccount(bool includingLocal, AccountLoader load,
                                                                     AccountCompletion onRestored)
{
    // These refusals are silent, unlike those of authenticate. Local mode is refused only when
    // includingLocal is false.
    if (m_isPreparingToTerminate || (m_preferences.mode == TranscriptionMode::local && !includingLocal)
        || m_account.isSignedIn || m_isAccountTransitioning || m_snapshot.isBusy()
        || m_hostedAccountRestoration.value() == HostedAccountRestoration::restoring)
        return std::nullopt;
    if (showsUnsavedContext())
        return std::nullopt;
    ++m_libraryActionGeneration;
    invalidateLibraryRefresh();
    invalidateLibraryMutation();
    // No sign-in or sign-out can be running while no account transition is: nothing to cancel.
    ++m_accountOperationGeneration;
    // Must be stored before the launch below, which moves load and onRestored away. The copies let
    // retryHostedAccount repeat the same request.
    m_hostedAccountRetry = HostedAccountRetry {.includeLocal = includingLocal, .load = load, .completion = onRestored};
    publish(m_hostedAccountRestoration, HostedAccountRestoration(HostedAccountRestoration::restoring));

    const CancellationSource cancellation;
    // No member keeps this source, unlike those of sign-in and sign-out. The session ends a
    // restoration by advancing the generation, and only the holder of the returned task can cancel
    // its token.
    SharedTask<void> task = launch(this, [run = beginAccountRun(cancellation), load = std::move(load),
                                             onRestored = std::move(onRestored)] {
        return runRestoration(run, load, onRestored);
    });
    return SessionTask<void> {std::move(task), cancellation};
}

QCoro::Task<void> ProductSession::runRestoration(AccountRun run, AccountLoader load, AccountCompletion onRestored)
{
    if (run.isCurrent()) {
        std::optional<ProductAccount> account;
        std::exception_ptr failure;
        try {
            QCoro::Task<ProductAccount> restoring = unlessCancelled<ProductAccount>(load, run.cancellation);
            account = co_await std::move(restoring);
        } catch (...) {
            failure = std::current_exception();
        }
        if (account && run.isCurrent()) {
            ProductSession &session = *run.session;
            // The status and the retry are settled while the run is still current; setAccount then
            // normally advances the generation, so the cleanup at the end no longer applies to
            // this run.
            session.publish(session.m_hostedAccountRestoration, HostedAccountRestoration(HostedAccountRestoration::idle));
            session.m_hostedAccountRetry.reset();
            session.setAccount(*account);
            if (onRestored)
                onRestored(*account);
            // The completion may have led to the session's destruction, so the weak pointer is
            // tested again rather than using the reference taken above.
            if (run.session)
                run.session->refresh();
        } else if (failure && run.isCurrent()) {
            run.session->receiveRestorationFailure(failure);
        }
    }
    // Catches the runs that ended without a verdict, such as a cancelled one, which would
    // otherwise show as restoring and block later attempts. The states retryAvailable and
    // signInRequired are left as they are.
    if (run.isLatest() && run.session->m_hostedAccountRestoration.value() == HostedAccountRestoration::restoring) {
        run.session->publish(run.session->m_hostedAccountRestoration, HostedAccountRestoration(HostedAccountRestoration::idle));
        run.session->m_hostedAccountRetry.reset();
    }
}

// A passing connection failure may be retried; a cancellation says nothing; any other failure asks
// for a new sign-in.
void ProductSession::receiveRestorationFailure(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError &) {
    } catch (const HostedAccountRestoreError &) {
        // m_hostedAccountRetry is kept here, since retryHostedAccount needs both this state and
        // the stored request.
        publish(m_hostedAccountRestoration, HostedAccountRestoration(HostedAccountRestoration::retryAvailable));
    } catch (...) {
        m_hostedAccountRetry.reset();
        publish(m_hostedAccountRestoration,
            HostedAccountRestoration::signInRequiredWith(errorDescription(failure).value_or(QString())));
    }
}

void ProductSession::loseHostedSignIn(const QString &message)
{
    // An account already marked as an offline profile is skipped, so repeated reports of a lost
    // sign-in have no further effect.
    if (m_preferences.mode != TranscriptionMode::hosted || !m_account.isSignedIn || m_account.isOfflineProfile
        || m_isAccountTransitioning)
        return;
    ProductAccount offline = m_account;
    offline.isOfflineProfile = true;
    // The same identifier, still signed in: nothing of the account's work is cut off.
    setAccount(std::move(offline));
    m_hostedAccountRetry.reset();
    publish(m_hostedAccountRestoration, HostedAccountRestoration::signInRequiredWith(message));
}

// Ending the wait removes only the message set here. If another error has replaced it in the
// meantime, the texts differ and that error stays visible.
void ProductSession::setWaitingForKeyring(bool waiting)
{
    publish(m_isWaitingForKeyring, waiting);
    // A hosted capture whose stream asks for its credential only now reaches the service once the
    // user answers the unlock prompt: the recorder says so while the capture runs, and takes it
    // back when the wait ends (the stream then opens, or its failure is reported as any other).
    if (waiting && m_preferences.mode == TranscriptionMode::hosted && m_snapshot.isBusy())
        setErrorMessage(captureWaitsForKeyring);
    else if (!waiting && m_errorMessage == captureWaitsForKeyring)
        setErrorMessage(std::nullopt);
}

std::optional<QString> ProductSession::hostedSignInRequired() const
{
    if (m_preferences.mode != TranscriptionMode::hosted
        || m_hostedAccountRestoration.value() != HostedAccountRestoration::signInRequired)
        return std::nullopt;
    return m_hostedAccountRestoration.message();
}

std::optional<SessionTask<void>> ProductSession::retryHostedAccount()
{
    if (m_hostedAccountRestoration.value() != HostedAccountRestoration::retryAvailable || !m_hostedAccountRetry)
        return std::nullopt;
    // Copied because restoreHostedAccount overwrites the member. If it refuses, it returns before
    // doing so, and the stored request remains for another try.
    const HostedAccountRetry retry = *m_hostedAccountRetry;
    return restoreHostedAccount(retry.includeLocal, retry.load, retry.completion);
}

// ---- Sign-out

SessionTask<NativeSignOutResult> ProductSession::requestSignOut()
{
    if (m_isPreparingToTerminate || m_snapshot.isBusy() || m_isAccountTransitioning || m_transcriptionRetryTask)
        throw ProductError(finishBeforeSignOut);
    requireSavedContext();
    // All refusals are thrown before the invalidation below, so a sign-out that cannot start
    // cancels nothing and leaves the account as it was.
    if (!signOut)
        throw NativeSignOutError(NativeSignOutError::Kind::unavailable);
    invalidateAccountOperation(CancellationOrigin::context);
    ++m_recordingControlGeneration;
    m_driver->cancelBackgroundWork();
    stopPlayback();
    setErrorMessage(std::nullopt);
    setNotice(std::nullopt);
    setIsAccountTransitioning(true);

    const CancellationSource cancellation;
    // The hook is copied into the task, so replacing the signOut member later does not affect a
    // sign-out already requested.
    SharedTask<NativeSignOutResult> task = launch(this, [run = beginAccountRun(cancellation), hook = signOut] {
        return runSignOut(run, hook);
    });
    m_signOutTask = cancellation;
    return SessionTask<NativeSignOutResult> {std::move(task), cancellation};
}

void ProductSession::disconnect()
{
    try {
        // Only refusals thrown before the task is launched reach the catch below. Once it runs,
        // runSignOut sets the error message or notice itself, so the returned task is not needed
        // here.
        requestSignOut();
    } catch (...) {
        setErrorMessage(errorDescription(std::current_exception()));
    }
}

QCoro::Task<NativeSignOutResult> ProductSession::runSignOut(AccountRun run, SignOutHook hook)
{
    const NativeSignOutError cancelled(NativeSignOutError::Kind::cancelled);
    if (!run.isCurrent())
        throw cancelled;
    std::optional<NativeSignOutResult> result;
    std::exception_ptr failure;
    try {
        QCoro::Task<NativeSignOutResult> signingOut = unlessCancelled<NativeSignOutResult>(hook, run.cancellation);
        result = co_await std::move(signingOut);
    } catch (...) {
        failure = std::current_exception();
    }
    // Even a successful result is dropped when the run is outdated: the caller gets the cancelled
    // error and the session's state is not touched.
    if (!run.isCurrent())
        throw cancelled;
    ProductSession &session = *run.session;
    // Cleared before finishSignOut, whose setAccount invalidates the account operation and would
    // otherwise cancel this task's own source.
    session.m_signOutTask.reset();
    session.setIsAccountTransitioning(false);
    // This computer is signed out with a result, and with a revocation the service did not confirm.
    const bool signedOutHere
        = result || signOutFailure(failure).kind() == NativeSignOutError::Kind::remoteRevocationUnconfirmed;

    // Local mode is saved off the main thread: the session is looked for again once it is.
    std::exception_ptr finishing;
    if (signedOutHere) {
        try {
            QCoro::Task<void> finishingSignOut = session.finishSignOut();
            co_await std::move(finishingSignOut);
        } catch (...) {
            finishing = std::current_exception();
        }
        // Only the session's existence is checked, not isCurrent: finishSignOut changes the
        // account and so advances the generation, which would make this run look cancelled by its
        // own work.
        if (!run.session)
            throw cancelled;
    }
    if (result) {
        if (finishing) {
            session.setErrorMessage(errorDescription(finishing));
            // The service accepted the sign-out, but the local part failed, so the caller receives
            // that failure instead of the result and no success notice is shown.
            std::rethrow_exception(finishing);
        }
        session.setNotice(result->message());
        const NativeSignOutResult signedOut = *result;
        co_return signedOut;
    }
    // From here on there is no result, and each branch ends in a throw. If the local part failed
    // too, its description is appended to the unconfirmed revocation message after a space, so
    // neither problem hides the other.
    const NativeSignOutError error = signOutFailure(failure);
    switch (error.kind()) {
    case NativeSignOutError::Kind::remoteRevocationUnconfirmed:
        // This computer is signed out; only the service did not confirm it.
        session.setErrorMessage(finishing ? error.description() + u' ' + errorDescription(finishing).value_or(QString())
                                          : error.description());
        break;
    case NativeSignOutError::Kind::localRemovalFailed:
        session.tellPreferencesChanged();
        // The preferences hook may have begun another account operation or ended the session; in
        // that case this error must not be shown over the newer state.
        if (!run.isCurrent())
            throw cancelled;
        session.setErrorMessage(error.description());
        break;
    default:
        // The remaining kinds leave the account signed in, since finishSignOut was not run for
        // them; only the message changes.
        session.setErrorMessage(error.description());
        break;
    }
    throw error;
}

// The local part of a completed sign-out: the signed-out account, an empty Library and local mode.
QCoro::Task<void> ProductSession::finishSignOut()
{
    setAccount(ProductAccount {.name = localAccountName});
    stopPlayback();
    setRecordings({});
    publish(m_pasteReceipts, QList<PasteReceipt>());
    ProductPreferences local = requestedPreferences();
    local.mode = TranscriptionMode::local;
    // Taken before the wait, because this coroutine belongs to the session and must not touch
    // members afterwards without knowing that it still exists.
    const QPointer<ProductSession> session(this);
    bool saved = true;
    try {
        QCoro::Task<void> applying = applyPreferences(local);
        co_await std::move(applying);
    } catch (...) {
        saved = false;
    }
    if (!session)
        throw CancellationError();
    // When saving fails, local mode is still set in the running session, so it does not stay in
    // hosted mode without an account. The error then tells runSignOut that the choice was not
    // stored.
    if (!saved) {
        setPreferences(local);
        tellPreferencesChanged();
        refresh();
        throw NativeSignOutError(NativeSignOutError::Kind::localModeSaveFailed);
    }
    refresh();
}

// ---- Account page and display values

void ProductSession::openAccount()
{
    if (m_snapshot.isBusy() || m_isAccountTransitioning || !manageAccount)
        return;
    setProfilePresented(false);
    perform([open = manageAccount]() -> QCoro::Task<void> {
        QCoro::Task<void> opening = open();
        co_await std::move(opening);
    });
}

bool ProductSession::needsAccountOnboarding() const
{
    if (hasRecordingAccount() || m_snapshot.isBusy())
        return false;
    // A capture that is still unresolved also holds back onboarding, even though no recording
    // account is available.
    return !m_driver->hasUnresolvedCapture();
}

QString ProductSession::accountDisplayName() const
{
    if (m_account.isSignedIn)
        return m_account.name;
    return m_preferences.mode == TranscriptionMode::hosted ? QStringLiteral("Hosted account") : QStringLiteral("Sign in");
}

QString ProductSession::accountDisplayDetail() const
{
    // The order decides the text: an email address wins over everything, then the signed-in state,
    // then local mode. The restoration status matters only for a signed-out session in another
    // mode.
    if (m_account.email)
        return *m_account.email;
    if (m_account.isSignedIn)
        return QStringLiteral("Hosted account");
    if (m_preferences.mode == TranscriptionMode::local)
        return QStringLiteral("Free local mode");
    switch (m_hostedAccountRestoration.value()) {
    case HostedAccountRestoration::restoring:
        return QStringLiteral("Reconnecting…");
    case HostedAccountRestoration::retryAvailable:
        return QStringLiteral("Connection unavailable");
    case HostedAccountRestoration::idle:
    // Both states leave the switch and share the final text; the specific reason for
    // signInRequired is available through hostedSignInRequired.
    case HostedAccountRestoration::signInRequired:
        break;
    }
    return QStringLiteral("Sign in required");
}
