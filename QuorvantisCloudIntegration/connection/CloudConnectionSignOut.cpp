// SPDX-License-Identifier: GPL-3.0-or-later
// Signing out: the saved session deleted on this computer first, then withdrawn at the service.
#include "CloudConnectionController.h"

#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisProduct/account/NativeSignOutError.h>
#include <QuorvantisProduct/model/APIBase.h>

namespace {

constexpr qint64 kSignOutLimit = 262144;

using SignOutKind = NativeSignOutError::Kind;

// The API's answer that the access token is no longer good: the session is already over there.
bool alreadyLoggedOut(const CloudHTTPFailure &failure)
{
    return failure.status() == 401 && failure.serviceCode() == QStringLiteral("UNAUTHORIZED");
}

} // namespace

QCoro::Task<NativeSignOutResult> CloudConnectionController::signOut(QString apiBase, CancellationToken cancellation)
{
    Q_ASSERT(isMainThread());
    invalidateAuthentication(false, AuthenticationHandoffStatus::CancellationOrigin::app);
    const quint64 generation = m_generation;
    const QPointer<CloudConnectionController> self(this);
    const APIBase base(apiBase);
    requireContext(base);
    const QString key = CloudTokens::namespaceFor(base);

    // On this computer, as one call of the vault's worker: nothing else of this controller writes
    // the record meanwhile. Nothing stored is none.
    std::optional<QByteArray> stored;
    try {
        const SharedTask<std::optional<QByteArray>> removing =
            m_vault.perform([key](CloudTokenStoring &vault) -> std::optional<QByteArray> {
                std::optional<QByteArray> bytes = vault.load(key);
                if (!bytes)
                    return std::nullopt;
                if (vault.load(key) != bytes)
                    throw NativeSignOutError(SignOutKind::localRemovalFailed);
                vault.deleteItem(key);
                if (vault.load(key))
                    throw NativeSignOutError(SignOutKind::localRemovalFailed);
                return bytes;
            });
        stored = co_await removing;
    } catch (...) {
        throw NativeSignOutError(SignOutKind::localRemovalFailed);
    }
    if (!stored)
        co_return NativeSignOutResult::alreadySignedOut;
    if (!self)
        throw NativeSignOutError(SignOutKind::remoteRevocationUnconfirmed);
    try {
        if (CloudTokens::decode(*stored).validated(base, std::nullopt, self->currentDate()).refreshState
            == RefreshState::revoked)
            co_return NativeSignOutResult::signedOut;
    } catch (...) {
        // A record that no longer reads is still withdrawn remotely as far as it can be.
    }

    bool confirmed = false;
    try {
        QCoro::Task<void> revoking = self->revokeRemotely(*stored, base, generation, cancellation);
        co_await std::move(revoking);
        confirmed = true;
    } catch (...) {
    }
    if (!self || self->m_generation != generation)
        throw NativeSignOutError(SignOutKind::remoteRevocationUnconfirmed);
    // The configuration the remote part fetched leaves with the session it served.
    self->m_configurations.erase(base.absoluteString());
    if (!confirmed || cancellation.isCancelled())
        throw NativeSignOutError(SignOutKind::remoteRevocationUnconfirmed);
    co_return NativeSignOutResult::signedOut;
}

QCoro::Task<void> CloudConnectionController::revokeRemotely(QByteArray bytes, APIBase base, quint64 generation,
                                                             CancellationToken cancellation)
{
    const QPointer<CloudConnectionController> self(this);
    const CloudTokens stored = CloudTokens::decode(bytes).validated(base, std::nullopt, currentDate());
    QCoro::Task<CloudAuthConfiguration> configuring = configuration(base, false, cancellation);
    const CloudAuthConfiguration signInConfiguration = co_await std::move(configuring);
    CloudConnectionController &controller = resumed(self, cancellation);
    controller.requireGeneration(generation);
    const CloudTokens record = stored.validated(base, signInConfiguration, controller.currentDate());

    // The stored access token as it is, expired or not; the revocation goes out whatever came back.
    std::exception_ptr failure;
    try {
        HttpRequest logout;
        logout.url = QUrl(base.absoluteString() + QStringLiteral("auth/logout"), QUrl::StrictMode);
        logout.method = "POST";
        logout.headers = {{"Authorization", "Bearer " + record.accessToken.toUtf8()}};
        logout.cancellation = cancellation;
        QCoro::Task<QByteArray> sending = CloudHTTP::send(std::move(logout), *controller.m_transport, kSignOutLimit);
        co_await std::move(sending);
    } catch (const CloudHTTPFailure &refusal) {
        if (!alreadyLoggedOut(refusal))
            failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    resumed(self, cancellation).requireGeneration(generation);

    HttpRequest revocation;
    revocation.url = QUrl(signInConfiguration.revocationEndpoint, QUrl::StrictMode);
    revocation.method = "POST";
    revocation.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    revocation.body = CloudHTTP::form({
        {QStringLiteral("client_id"), signInConfiguration.clientId},
        {QStringLiteral("token"), record.refreshToken},
        {QStringLiteral("token_type_hint"), QStringLiteral("refresh_token")},
    });
    revocation.cancellation = cancellation;
    QCoro::Task<QByteArray> revoking = CloudHTTP::send(std::move(revocation), *self->m_transport, kSignOutLimit);
    co_await std::move(revoking);
    if (failure)
        std::rethrow_exception(failure);
}
