// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CloudBrowserSession.h"
#include "HostedAccountClient.h"

#include <QuorvantisCloudIntegration/auth/CloudAuthConfiguration.h>
#include <QuorvantisCloudIntegration/auth/CloudTokenStoring.h>
#include <QuorvantisCloudIntegration/auth/CloudTokens.h>
#include <QuorvantisCloudIntegration/auth/HostedAccessCredential.h>
#include <QuorvantisCloudIntegration/auth/PKCERequest.h>
#include <QuorvantisCloudIntegration/auth/TokenVaultWorker.h>
#include <QuorvantisCloudIntegration/http/CloudHTTPSession.h>
#include <QuorvantisCloudIntegration/protocol/HostedWireCache.h>
#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisProduct/account/AuthenticationHandoffStatus.h>
#include <QuorvantisProduct/account/NativeSignOutResult.h>
#include <QuorvantisProduct/account/ProductAccountUsage.h>
#include <QuorvantisProduct/model/ProductAccount.h>
#include <QuorvantisProduct/model/TranscriptionMode.h>

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class APIBase;
class QWidget;
class Scheduler;

// The one object through which the application talks to the hosted broker and the hosted API about
// the user's account. The shell makes one at start-up and keeps it for the life of the process;
// main thread only.
//
// Everything it holds belongs to one context, the API base and transcription mode the shell last
// gave updateContext(). Each change of context, start of a sign-in and sign-out invalidates: the
// generation moves on and every operation that began under the old one ends, after its next
// suspension, in CancellationError without touching anything. Every asynchronous operation also
// takes the caller's token and ends in CancellationError once it is cancelled.
//
// The vault is called on a worker thread of its own (TokenVaultWorker), one call at a time, and
// awaited: the main thread goes on while a locked keyring's unlock prompt stands, and
// isWaitingForKeyring() says so. A read-compare-write of the saved record is one call there, so
// nothing else of this controller writes the record between its steps. The vault is the
// controller's own: when it is closed (closeVault()), at the latest when the controller goes, a
// call still waiting on the keyring is ended (its unlock prompt left to the user) and the vault
// serves no further call.
class CloudConnectionController : public QObject, public HostedAccountClient {
    Q_OBJECT

public:
    // Replaces the browser step of an in-app sign-in: given the authorization URL and the callback
    // scheme, gives the callback URL.
    using Authorization =
        std::function<QCoro::Task<QUrl>(QUrl authorizationURL, QString callbackScheme, CancellationToken cancellation)>;
    // How a browser session reports: the callback URL, or the error it ended in.
    using BrowserCompletion = std::function<void(std::optional<QUrl> callbackURL, std::exception_ptr error)>;
    // Makes the browser session of an in-app sign-in; throws when it cannot.
    using BrowserFactory = std::function<std::shared_ptr<CloudBrowserSession>(
        const QUrl &authorizationURL, const QString &callbackScheme, BrowserCompletion completion)>;

    // What the controller works with. The application gives only the scheduler; every other member
    // keeps its default, an empty one standing for it.
    struct Configuration {
        // Gives "now" and runs the waits: the main thread's SystemScheduler in the application.
        Scheduler *scheduler = nullptr;
        // Every request goes through it. Default: CloudHTTP::session(*scheduler).
        std::unique_ptr<CloudHTTPSession> transport {};
        // Keeps the saved session records. Default: the Secret Service vault.
        std::shared_ptr<CloudTokenStoring> vault {};
        // How long a discovered sign-in configuration stays fresh.
        std::chrono::duration<double> discoveryLifetime = std::chrono::seconds(300);
        // Default: none, the in-app sign-in makes its own browser session.
        BrowserFactory browserFactory {};
        // Default: none, the browser is asked.
        Authorization authorization {};
        // Opens the user's default browser; answers whether it did. Default: QDesktopServices::openUrl.
        std::function<bool(const QUrl &url)> openExternalBrowser {};
        // The wait before an unanswered browser sign-in times out; ends in CancellationError once
        // its token fires. Default: 300 s on the scheduler.
        std::function<QCoro::Task<void>(CancellationToken cancellation)> waitForBrowserDeadline {};
    };

    explicit CloudConnectionController(Configuration configuration, QObject *parent = nullptr);
    ~CloudConnectionController() override;

    // Makes `apiBase` (as typed; an unparsable one is kept as its raw text) and `mode` the context.
    // A change invalidates; only a change of the API base also forgets the wire protocol the
    // account bootstraps advertised.
    void updateContext(const QString &apiBase, TranscriptionMode mode) override;

    // Signs the user in to `apiBase` (as typed) through the broker: discovers its configuration,
    // shows its authorization page in `browser`, waits up to the browser deadline for the answer,
    // exchanges the code, bootstraps the account and saves the session record with the verified
    // account in the vault, which is the only thing it ever saves. Gives the signed-in account.
    // Throws CancellationError for a cancelled caller, a base other than the context's and once
    // the sign-in was invalidated (cancelSignIn(), a context change, the caller's token firing
    // while it runs); ProductError "A sign-in is already in progress." while another runs, both
    // before anything changes. Past that, any other failure of the steps is passed on as it is.
    // Every step is mirrored in authenticationHandoff().
    QCoro::Task<ProductAccount> signIn(QString apiBase, SignInBrowser browser,
                                       CancellationToken cancellation = {}) override;
    // Takes `url` as the default browser's answer to the waiting sign-in. Answers false, changing
    // nothing, when no default-browser sign-in waits or the URL is not its callback (another
    // application's address, another state, no code): the sign-in keeps waiting.
    bool handleSignInCallback(const QUrl &url);
    // Every URL the application is asked to open comes here: while a DesktopBrowserSession runs, a
    // URL that answers its sign-in's request is its answer; otherwise it goes to
    // handleSignInCallback(). A URL that answers no waiting sign-in (another state, none) is left
    // aside and the sign-in keeps waiting. Answers whether the URL was taken.
    bool receiveOpenedURL(const QUrl &url) override;
    // Ends the running sign-in, marked as cancelled by `origin`; nothing without one.
    void cancelSignIn(AuthenticationHandoffStatus::CancellationOrigin origin) override;

    // The access to `apiBase` (as typed) a hosted component needs for its next request: the saved
    // session's access token, renewed first when it has 60 s or less left or when it is
    // `replacingAccessToken`, the token a server just refused, and the wire protocol the latest
    // account bootstrap recorded for the base. Callers that need a renewal at the same time share
    // one. Throws APIBase's ProductError; CancellationError for a base other than the context's,
    // after an invalidation and for a cancelled caller; ProductError "Sign in to use hosted
    // transcription." without a saved session, "Sign in again to use hosted transcription. Local
    // recording remains available offline." for a revoked one, "Session renewal was interrupted.
    // Sign in again to recover it safely." for one whose renewal never came back, and "Restore your
    // hosted account before starting a recording with this API." without a bootstrap since the
    // wire protocols were last forgotten; the vault's, the record's, the configuration's and the
    // renewal's errors (a renewal whose outcome is unknown: "Session renewal could not be
    // confirmed. Sign in again to recover it safely.", the broker's refusal: its CloudHTTPFailure,
    // one that never left this computer: its HttpTransferError, the saved session as it was).
    QCoro::Task<HostedAccessCredential> validCredential(QString apiBase, std::optional<QString> replacingAccessToken,
                                                        CancellationToken cancellation = {}) override;
    // The saved session's access token for `apiBase`, as validCredential() gives it, except that a
    // session whose renewal never came back still serves its token while it has more than 5 s left.
    QCoro::Task<QString> validAccessToken(QString apiBase, CancellationToken cancellation = {});
    // A hosted call for `apiBase` (as typed) was refused its access token `token`. While the saved
    // session still holds it, every later credential for the base is renewed first, as if its
    // caller passed it as `replacingAccessToken`: the refused token is never handed out again, and
    // callers that need the renewal at the same time share one. Nothing for an invalid base.
    void noteRefusedAccessToken(const QString &apiBase, const QString &token);

    // Reconnects the saved session for `apiBase` (as typed): a token that needs no renewal, or a
    // renewed one, bootstraps the account, whose verified profile is then kept in the saved record
    // for showing it offline. Gives the signed-in account. Throws what validCredential() throws
    // while the tokens are obtained; CancellationError after an invalidation, for a cancelled
    // caller and when the record was removed meanwhile; HostedAccountRestoreError
    // connectionUnavailable when the configuration or the bootstrap found no connection
    // (isConnectionUnavailable); the bootstrap's CloudHTTPFailure, after a refusal for good
    // (terminalCredential) has revoked or removed the saved session; the bootstrap's other errors.
    QCoro::Task<ProductAccount> restoreAccount(QString apiBase, CancellationToken cancellation = {}) override;
    // The account shown in local mode for `apiBase` (as typed), without the network where it can:
    // the placeholder "Local account" when nothing is saved, the saved verified profile as an
    // offline profile whatever the session's renewal state, and restoreAccount() for a saved
    // session without one. Throws APIBase's ProductError; CancellationError for a base other than
    // the context's; the vault's and the record's errors, the profile's "The saved account does
    // not match this connection. Sign in again."; restoreAccount()'s.
    QCoro::Task<ProductAccount> restoreLocalAccount(QString apiBase, CancellationToken cancellation = {}) override;

    // The broker's account page for `apiBase` (as typed): "/account" at the origin of the
    // configuration's validated issuer. Throws APIBase's ProductError; CancellationError for a base
    // other than the context's, after an invalidation and for a cancelled caller; the configuration's
    // errors.
    QCoro::Task<QUrl> accountURL(QString apiBase, CancellationToken cancellation = {}) override;
    // The hosted usage of `accountID` at `apiBase` (as typed), read with the access token
    // validAccessToken() gives. Throws what validAccessToken() throws; CancellationError for a base
    // other than the context's, after an invalidation and for a cancelled caller; CloudHTTP::send's
    // errors; JsonError for an answer without "accountId" and "usage"; ProductError "Cloud usage is
    // unavailable." for another account's answer or a usage that fails its checks.
    QCoro::Task<ProductAccountUsage> accountUsage(QString apiBase, QString accountID,
                                                  CancellationToken cancellation = {}) override;

    // Signs out of `apiBase` (as typed): invalidates (dropping both caches, which it leaves empty), deletes the saved
    // session on this computer without suspending, then logs out at the API with its access token
    // and revokes its refresh token at the broker. Gives alreadySignedOut when nothing was saved and
    // signedOut, without a request, for a revoked session. Throws APIBase's ProductError and
    // CancellationError for a base other than the context's; NativeSignOutError localRemovalFailed
    // when the record cannot be read, changed between two reads or cannot be proven deleted (nothing
    // sent then), remoteRevocationUnconfirmed when anything after the deletion failed.
    QCoro::Task<NativeSignOutResult> signOut(QString apiBase, CancellationToken cancellation = {}) override;

    // A copy of how the latest browser sign-in went.
    AuthenticationHandoffStatus authenticationHandoff() const override { return m_authenticationHandoff; }
    // hostedCredentialProviders() over this controller.
    HostedCredentialProviders credentialProviders(const QString &apiBase,
                                                  std::shared_ptr<ProductWorkTracker> backgroundWork) override
    {
        return hostedCredentialProviders(*this, apiBase, std::move(backgroundWork));
    }

    // Set by the shell: the window an in-app sign-in is shown over, none when there is none. Without
    // it (or when it gives none) the active window, else the application's main window.
    std::function<QWidget *()> presentationWindow;
    void setPresentationWindow(std::function<QWidget *()> window) override { presentationWindow = std::move(window); }
    void setOnSignInLost(SignInLostHandler handler) override { m_onSignInLost = std::move(handler); }
    // A call of the vault waits for the user to unlock the keyring.
    bool isWaitingForKeyring() const { return m_isWaitingForKeyring; }
    void setOnKeyringWait(std::function<void(bool waiting)> handler) override { m_onKeyringWait = std::move(handler); }
    // Stops the vault's worker (TokenVaultWorker::stop()): every later call of the vault ends in
    // CancellationError. The shell calls it as the application ends, whoever still holds the
    // controller then.
    void closeVault() override { m_vault.stop(); }

Q_SIGNALS:
    // The handoff record changed; carries the new record.
    void authenticationHandoffChanged(const AuthenticationHandoffStatus &status);

private:
    struct KeyringWaitRelay;
    // `vault`, or the Secret Service's when none is given, telling `relay` of its unlock waits.
    static std::shared_ptr<CloudTokenStoring> observedVault(std::shared_ptr<CloudTokenStoring> vault,
                                                            const std::shared_ptr<KeyringWaitRelay> &relay);
    friend class CloudConnectionControllerAccess; // the tests' view of the state below

    struct Connection {
        // APIBase::absoluteString(), or the raw text of a base that does not parse.
        QString api;
        TranscriptionMode mode;
    };

    // The pending sign-in through the default browser.
    struct ExternalAuthorization {
        PKCERequest request;
        CloudAuthConfiguration configuration;
        quint64 generation = 0;
    };

    // One renewal of a saved session, shared by everyone who needs it.
    struct RefreshTask {
        SharedTask<CloudTokens> task;
        CancellationSource cancellation;
    };

    struct CachedConfiguration {
        CloudAuthConfiguration value;
        // On the scheduler's clock.
        std::chrono::nanoseconds expires;
    };

    // Ends the current generation, in this order: marks a running sign-in cancelled by `origin`,
    // moves the generation on, forgets the cached configurations (and, unless
    // `preserveWireCache`, the wire protocols), cancels and forgets every renewal, takes the
    // pending authorization wait, releases the browser, clears isAuthenticating and only then
    // ends the taken wait with CancellationError.
    void invalidateAuthentication(bool preserveWireCache, AuthenticationHandoffStatus::CancellationOrigin origin);
    // Takes the browser state down: the deadline, the pending default-browser sign-in and the
    // browser session, which is cancelled when `cancel` is true and otherwise just dropped.
    void releaseBrowser(bool cancel);

    // The broker's validated sign-in configuration for `apiBase`, always asked anew, kept in the
    // cache. Throws APIBase's ProductError; CancellationError for a base other than the context's,
    // after an invalidation and for a cancelled caller; CloudHTTP::send's errors; JsonError for a
    // document that does not decode; the configuration's validation error. Stores nothing on
    // failure.
    QCoro::Task<CloudAuthConfiguration> discover(QString apiBase, CancellationToken cancellation);
    // The cached configuration for `base` while it is fresh, or stale when the caller holds a
    // valid access token (`validAccess`); otherwise discover()'s.
    QCoro::Task<CloudAuthConfiguration> configuration(APIBase base, bool validAccess, CancellationToken cancellation);
    // The token endpoint's answer to `form` as a new, unsaved session record. Checks no
    // generation. Throws CloudHTTP::send's errors (a rate-limited answer carries whether a token
    // was issued); JsonError for an answer that does not decode; CloudTokenResponse's error; the
    // configuration's APIBase error; CancellationError for a cancelled caller.
    QCoro::Task<CloudTokens> exchange(CloudAuthConfiguration configuration, QMap<QString, QString> form,
                                      CancellationToken cancellation);
    // The account `tokens` sign in to, its wire protocol recorded for `base`. Throws
    // CloudHTTP::send's errors; CancellationError for a cancelled caller or when the generation is
    // no longer `generation`; JsonError for an answer without the account; the wire cache's error,
    // which stays recorded.
    QCoro::Task<ProductAccount> bootstrap(APIBase base, CloudTokens tokens, quint64 generation,
                                          CancellationToken cancellation);

    // The usable session record for `apiBase`, renewed first when it is `replacingAccessToken` or
    // has 60 s or less left; a record whose renewal never came back only when
    // `allowUncertainAccess` and it has more than 5 s left. See validCredential(). A failure that
    // leaves no usable sign-in is told to the sign-in-lost handler first.
    QCoro::Task<CloudTokens> validTokens(QString apiBase, bool allowUncertainAccess,
                                         std::optional<QString> replacingAccessToken, CancellationToken cancellation);
    QCoro::Task<CloudTokens> obtainTokens(QString apiBase, bool allowUncertainAccess,
                                          std::optional<QString> replacingAccessToken, CancellationToken cancellation);
    // Whether `failure` of obtainTokens() leaves the saved sign-in of no further use.
    static bool endsSignIn(const std::exception_ptr &failure);
    // The record saved under `key`, decoded and validated for `base` (against `configuration`
    // when given) with its bytes, read on the vault's worker. Throws "Sign in to use hosted
    // transcription." without one.
    SharedTask<std::pair<CloudTokens, QByteArray>> storedRecord(const APIBase &base, const QString &key,
                                                                const std::optional<CloudAuthConfiguration> &configuration);
    // Starts the shared renewal of `record`, whose saved bytes are `prior`, and registers it under
    // `key`; the renewal drops its registration itself when it ends in `generation`.
    SharedTask<CloudTokens> startRenewal(CloudTokens record, QByteArray prior, QString key,
                                         CloudAuthConfiguration configuration, APIBase base, quint64 generation);
    static QCoro::Task<CloudTokens> runRenewal(QPointer<CloudConnectionController> self, CloudTokens record,
                                               QByteArray prior, QString key, CloudAuthConfiguration configuration,
                                               APIBase base, quint64 generation, CancellationToken cancellation);
    // One refresh of `record`: saved in flight, its refresh token sent, the rotated record saved
    // with the verified account kept. A refresh token counts as spent once sent: only the rotated
    // record or the broker's proof that nothing was issued leaves the record in flight.
    QCoro::Task<CloudTokens> renew(CloudTokens record, QByteArray prior, QString key,
                                   CloudAuthConfiguration configuration, APIBase base, quint64 generation,
                                   CancellationToken cancellation);
    // What a failed refresh leaves behind; ends in the error it reports. `inFlight` is what it
    // saved before sending. Only a refresh the broker proved it issued nothing for, or one that
    // never left this computer, goes back to `prior`; every other leaves the record in flight.
    QCoro::Task<void> failRenewal(std::exception_ptr failure, QByteArray prior, QByteArray inFlight, QString key,
                                  APIBase base);
    // Saves `prior` back while the vault still holds exactly `inFlight` under `key`. Throws
    // CancellationError when it holds anything else, "Session renewal could not be confirmed…"
    // when the save fails.
    SharedTask<void> restorePrior(QByteArray prior, QByteArray inFlight, QString key);
    // Marks the session under `key` revoked (dropped, without a verified account) and forgets the
    // wire protocol of `base`, only while the vault still holds exactly `expected` there.
    QCoro::Task<void> revokeMatching(QByteArray expected, QString key, APIBase base);
    // revokeMatching()'s work in the vault, checked against the record as of `now`; answers whether
    // it changed the record.
    static bool revokeStored(CloudTokenStoring &vault, const QByteArray &expected, const QString &key,
                             const APIBase &base, ReferenceDate now);

    // After the broker refused `tokens` for good: revokes the session saved for `base` (see
    // revokeMatching()) when it still holds exactly these tokens, and forgets the wire protocol of
    // `base` whatever is saved. Throws the vault's and the record's errors; a saved record that does
    // not decode is left as it is.
    QCoro::Task<void> removeMatching(CloudTokens tokens, APIBase base);
    // Steps of restoreAccount() once the tokens are valid: the bootstrap, then the verified profile
    // saved into the record as it is now. A refusal for good removes the matching session first.
    QCoro::Task<ProductAccount> bootstrapSavedAccount(APIBase base, CloudTokens tokens, quint64 generation,
                                                      CancellationToken cancellation);
    // Whether `failure` is a request that found no connection: a time-out, or a network failure
    // for want of a network, a connection lost, a host not found or a connection refused. A failed
    // secure connection and every other error are not.
    static bool isConnectionUnavailable(const std::exception_ptr &failure);

    // The remote part of a sign-out of the session saved as `bytes`: logout, then revocation.
    // Throws whatever failed last.
    QCoro::Task<void> revokeRemotely(QByteArray bytes, APIBase base, quint64 generation,
                                     CancellationToken cancellation);

    // The sign-in once it has begun: the steps from discovery to the saved record.
    QCoro::Task<ProductAccount> runSignIn(APIBase base, SignInBrowser browser, quint64 generation,
                                          CancellationToken cancellation);
    // After the sign-in of `generation` ended, whichever way, unless a newer one took over: marks
    // it cancelled by its caller when that is how it ended, clears isAuthenticating and writes
    // `failed` unless the phase already tells the end.
    void finishSignIn(quint64 generation, const CancellationToken &cancellation);
    // Shows the authorization page in `browser` and arranges for the waiting `continuation` to be
    // resolved once, with the callback URL or the error the sign-in ends in.
    void authorize(const QUrl &authorizationURL, const CloudAuthConfiguration &configuration, const PKCERequest &request,
                   SignInBrowser browser, quint64 generation, const CancellationToken &cancellation,
                   std::shared_ptr<QPromise<QUrl>> continuation);
    // The in-app part of authorize(): the window, the browser session and its start.
    void presentAuthorization(const QUrl &authorizationURL, const CloudAuthConfiguration &configuration,
                              const PKCERequest &request, quint64 generation, const CancellationToken &cancellation);
    // What `url`, an address the application was asked to open, answers to `request`: none, the
    // address left aside and logged without its content, when it is not that request's callback.
    static std::optional<PKCERequest::CallbackOutcome> callbackAnswer(const PKCERequest &request,
                                                                      const CloudAuthConfiguration &configuration,
                                                                      const QUrl &url);
    // Records the answer of the browser's start: the sign-in of `generation` waits for the
    // browser's answer from now, or, when it did not start, ends with the sentence `refusal`.
    void browserStarted(bool started, quint64 generation, const char *refusal);
    // Ends the waiting authorization with `error`, the browser cancelled.
    void failAuthorization(std::exception_ptr error);
    // The browser's answer for the sign-in of `generation`: resolves the wait when it still waits
    // and answers whether it did; recorded as the last callback either way.
    bool finishAuthorization(std::optional<QUrl> callbackURL, std::exception_ptr error, quint64 generation,
                             ReferenceDate receivedAt);
    // Hands a browser session's answer to finishAuthorization() on the main thread, unless the
    // controller is gone by then. Callable from any thread.
    BrowserCompletion browserCompletion(quint64 generation);
    // Times the waiting sign-in of `generation` out once waitForBrowserDeadline() has passed.
    void startBrowserDeadline(quint64 generation);
    static QCoro::Task<void> runBrowserDeadline(QPointer<CloudConnectionController> self, quint64 generation,
                                                std::function<QCoro::Task<void>(CancellationToken)> wait,
                                                CancellationToken cancellation);
    static std::optional<AuthenticationHandoffStatus::BrowserError> browserErrorKind(const std::exception_ptr &error);

    // Sets the handoff's phase as of now and tells of the change.
    void setHandoffPhase(AuthenticationHandoffStatus::Phase phase);

    // The controller after a suspension: throws CancellationError when the caller was cancelled or
    // the controller is gone.
    static CloudConnectionController &resumed(const QPointer<CloudConnectionController> &self,
                                              const CancellationToken &cancellation);
    // Throws CancellationError when the context is another API base than `base`.
    void requireContext(const APIBase &base) const;
    // Throws CancellationError unless the generation is still `generation`.
    void requireGeneration(quint64 generation) const;
    ReferenceDate currentDate() const;

    Scheduler &m_scheduler;
    const std::unique_ptr<CloudHTTPSession> m_transport;
    // Hands the vault's unlock waits over to the main thread while the controller lives.
    const std::shared_ptr<KeyringWaitRelay> m_keyringWaitRelay;
    TokenVaultWorker m_vault;
    const Authorization m_authorization;
    const BrowserFactory m_browserFactory;
    const std::function<bool(const QUrl &)> m_openExternalBrowser;
    const std::function<QCoro::Task<void>(CancellationToken)> m_waitForBrowserDeadline;
    const std::chrono::nanoseconds m_discoveryLifetime;

    std::shared_ptr<CloudBrowserSession> m_browser;
    bool m_isAuthenticating = false;
    // The sign-in waiting for the browser's answer; resolved once, by whoever takes it out first.
    std::shared_ptr<QPromise<QUrl>> m_authorizationContinuation;
    std::optional<ExternalAuthorization> m_externalAuthorization;
    std::optional<CancellationSource> m_browserDeadlineTask;
    quint64 m_generation = 0;
    std::optional<Connection> m_connection;
    // By record namespace (CloudTokens::namespaceFor).
    std::map<QString, RefreshTask> m_refreshTasks;
    // By record namespace: the access token a hosted call was last refused, until the saved
    // session holds another.
    std::map<QString, QString> m_refusedAccessTokens;
    // By APIBase::absoluteString().
    std::map<QString, CachedConfiguration> m_configurations;
    HostedWireCache m_wireCache;
    AuthenticationHandoffStatus m_authenticationHandoff;
    SignInLostHandler m_onSignInLost;
    std::function<void(bool waiting)> m_onKeyringWait;
    bool m_isWaitingForKeyring = false;
};
