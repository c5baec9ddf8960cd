// SPDX-License-Identifier: GPL-3.0-or-later
// A sign-in from its start to its finish: discovery, the browser's answer, the code exchange, the
// account bootstrap and the saved record.
#include "CloudConnectionController.h"

#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <utility>

namespace {

using CloudConnectionSignInPhase = AuthenticationHandoffStatus::Phase;
using Origin = AuthenticationHandoffStatus::CancellationOrigin;

// The phases that already tell how a sign-in ended; its finish leaves them.
bool isFinalPhase(CloudConnectionSignInPhase phase)
{
    // `failed` is not among them: finishSignIn sets it itself when none of these was reached.
    return phase == CloudConnectionSignInPhase::completed || phase == CloudConnectionSignInPhase::cancelled || phase == CloudConnectionSignInPhase::timedOut;
}

// The answers whose own sentence speaks of the saved session.
bool refusesTheAttempt(const CloudHTTPFailure &answer)
{
    // A 500, for example, gives false, and runSignIn then passes the failure on unchanged.
    return answer.status() == 400 || answer.status() == 401 || answer.status() == 403;
}

} // namespace

// Puts the shared state around runSignIn: the flag and the handoff status are set before the first
// await, and finishSignIn settles them whichever way the run ends.
QCoro::Task<ProductAccount> CloudConnectionController::signIn(QString apiBase, SignInBrowser browser,
                                                              CancellationToken cancellation)
{
    Q_ASSERT(isMainThread());
    cancellation.throwIfCancelled();
    const APIBase base(apiBase);
    if (m_connection && m_connection->api != base.absoluteString())
        throw CancellationError();
    // Has to precede the invalidation below, which would otherwise end the sign-in already
    // running.
    if (m_isAuthenticating)
        throw ProductError(QStringLiteral("A sign-in is already in progress."));

    invalidateAuthentication(true, Origin::context);
    m_isAuthenticating = true;
    // Read after the invalidation, which moves the generation on; a number taken earlier would
    // already be outdated at the first check.
    const quint64 generation = m_generation;
    const ReferenceDate now = currentDate();
    m_authenticationHandoff = AuthenticationHandoffStatus {
        .operation = generation,
        .phase = CloudConnectionSignInPhase::discovery,
        .startedAt = now,
        .updatedAt = now,
    };
    Q_EMIT authenticationHandoffChanged(m_authenticationHandoff);

    const QPointer<CloudConnectionController> self(this);
    // The caller's token may fire on any thread: the check and the invalidation happen on ours.
    const CancellationRegistration onCancelled = cancellation.onCancel([self, generation] {
        postToMainThread(self, [generation](CloudConnectionController &controller) {
            // Both conditions are needed, as the posted call may run late. If sign-in 7 has
            // finished, the generation can still be 7 but the flag is false; if a newer one runs,
            // the flag is true but the generation differs.
            if (controller.m_generation == generation && controller.m_isAuthenticating)
                controller.invalidateAuthentication(true, Origin::task);
        });
    });

    std::optional<ProductAccount> account;
    std::exception_ptr failure;
    try {
        QCoro::Task<ProductAccount> running = runSignIn(base, browser, generation, cancellation);
        account = co_await std::move(running);
    } catch (...) {
        // Held back so that finishSignIn runs on failure too, before the caller sees the
        // exception.
        failure = std::current_exception();
    }
    if (self)
        self->finishSignIn(generation, cancellation);
    if (failure)
        std::rethrow_exception(failure);
    // Reached only without a failure, so the account has been set.
    co_return *account;
}

// Each step feeds the next: configuration, authorization URL, code, tokens, account. This method
// saves the record only after the bootstrap has succeeded.
QCoro::Task<ProductAccount> CloudConnectionController::runSignIn(APIBase base, SignInBrowser browser,
                                                                 quint64 generation, CancellationToken cancellation)
{
    const QPointer<CloudConnectionController> self(this);
    // Always asked anew: a sign-in never starts from a cached configuration.
    QCoro::Task<CloudAuthConfiguration> discovering = discover(base.absoluteString(), cancellation);
    const CloudAuthConfiguration configuration = co_await std::move(discovering);
    resumed(self, cancellation).requireGeneration(generation);

    // One request object serves the whole attempt: the verifier sent in the exchange must belong
    // to the challenge in the authorization URL.
    const PKCERequest request;
    const QUrl authorizationURL = request.authorizationURL(configuration);
    QUrl callbackURL;
    // m_authorization returns the callback URL itself. SignInBrowser::defaultBrowser takes the
    // other branch even when m_authorization is set.
    if (browser == SignInBrowser::authenticationSession && m_authorization) {
        QCoro::Task<QUrl> authorizing = m_authorization(authorizationURL, configuration.callbackScheme, cancellation);
        callbackURL = co_await std::move(authorizing);
    } else {
        const auto continuation = std::make_shared<QPromise<QUrl>>();
        // The promise is started and its future taken before authorize() is called, so an answer
        // given during that call is not lost.
        continuation->start();
        const SharedTask<QUrl> answer(continuation->future());
        authorize(authorizationURL, configuration, request, browser, generation, cancellation, continuation);
        callbackURL = co_await answer;
    }
    resumed(self, cancellation).requireGeneration(generation);

    // The fully encoded form keeps escapes as they arrived, so %26 inside a value is not turned
    // into a separator. The code is used only after this validation.
    const QString code = request.validateCallback(callbackURL.toString(QUrl::FullyEncoded), configuration);
    // OAuth requires redirect_uri to be the one the authorization request named, and code_verifier
    // lets the broker tie the code to this request.
    QCoro::Task<CloudTokens> exchanging = self->exchange(configuration,
                                                         {
                                                             {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                                             {QStringLiteral("client_id"), configuration.clientId},
                                                             {QStringLiteral("redirect_uri"), configuration.callbackURI},
                                                             {QStringLiteral("code"), code},
                                                             {QStringLiteral("code_verifier"), request.verifier()},
                                                             {QStringLiteral("resource"), configuration.apiBase},
                                                         },
                                                         cancellation);
    std::optional<CloudTokens> exchanged;
    try {
        exchanged = co_await std::move(exchanging);
    } catch (const CloudHTTPFailure &refused) {
        // The broker refused this attempt's code: a session saved before is untouched, so the
        // HTTP answer's "Your hosted session is unavailable" would say more than happened.
        if (refusesTheAttempt(refused))
            throw ProductError(QStringLiteral("Sign-in was not completed."));
        throw;
    }
    CloudTokens tokens = std::move(*exchanged);
    resumed(self, cancellation).requireGeneration(generation);

    QCoro::Task<ProductAccount> bootstrapping = self->bootstrap(base, tokens, generation, cancellation);
    const ProductAccount account = co_await std::move(bootstrapping);
    CloudConnectionController &controller = resumed(self, cancellation);
    controller.requireGeneration(generation);

    // This profile is what lets restoreLocalAccount answer later without asking the service.
    tokens.verifiedAccount = VerifiedAccountProfile::make(account, base);
    const SharedTask<void> saving = controller.m_vault.perform(
        [bytes = tokens.encoded(), key = CloudTokens::namespaceFor(base)](CloudTokenStoring &vault) { vault.save(bytes, key); });
    co_await saving;
    // Set once the save has been awaited. If saving throws, the phase is not final and
    // finishSignIn turns it into `failed`.
    resumed(self, cancellation).setHandoffPhase(CloudConnectionSignInPhase::completed);
    co_return account;
}

void CloudConnectionController::finishSignIn(quint64 generation, const CancellationToken &cancellation)
{
    Q_ASSERT(isMainThread());
    // An invalidation already reset everything, and a newer sign-in may be running.
    if (m_generation != generation)
        return;
    // The token may have fired while its posted call still waits its turn, so the cancellation is
    // applied here; that call then finds nothing to do.
    if (cancellation.isCancelled() && !isFinalPhase(m_authenticationHandoff.phase) && m_isAuthenticating)
        invalidateAuthentication(true, Origin::task);
    m_isAuthenticating = false;
    // Read again, because the invalidation above may have changed the phase.
    if (!isFinalPhase(m_authenticationHandoff.phase))
        setHandoffPhase(CloudConnectionSignInPhase::failed);
}

void CloudConnectionController::cancelSignIn(AuthenticationHandoffStatus::CancellationOrigin origin)
{
    Q_ASSERT(isMainThread());
    // Without a running sign-in nothing is invalidated, and the last outcome stays in the handoff
    // status.
    if (m_isAuthenticating)
        invalidateAuthentication(true, origin);
}

// Changes only the phase and its time; `operation` and `startedAt` stay, so a listener can tell
// that it is the same sign-in.
void CloudConnectionController::setHandoffPhase(AuthenticationHandoffStatus::Phase phase)
{
    m_authenticationHandoff.phase = phase;
    m_authenticationHandoff.updatedAt = currentDate();
    Q_EMIT authenticationHandoffChanged(m_authenticationHandoff);
}
