// SPDX-License-Identifier: GPL-3.0-or-later
// Bringing the saved account back at launch and on entering a context: through the service in
// hosted mode, from the saved profile in local mode where there is one.
#include "CloudConnectionController.h"

#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>
#include <QuorvantisProduct/account/HostedAccountRestoreError.h>
#include <QuorvantisProduct/model/APIBase.h>

// Restores a saved account by two routes. restoreAccount obtains tokens and passes them to
// bootstrapSavedAccount, which asks the service for the account, writes its profile into the
// stored record, and has removeMatching deal with that record when the credential is refused for
// good. restoreLocalAccount reads the vault first and answers from the saved profile, turning to
// restoreAccount only when the record has none. Vault access runs in callbacks given to
// m_vault.perform, and the generation or context is checked again after awaits, since either may
// change meanwhile.
QCoro::Task<ProductAccount> CloudConnectionController::restoreAccount(QString apiBase, CancellationToken cancellation)
{
    Q_ASSERT(isMainThread());
    cancellation.throwIfCancelled();
    const QPointer<CloudConnectionController> self(this);
    // Taken before the first await and handed on to bootstrapSavedAccount, so later steps are
    // measured against the start of this restore and not against whatever they find on resuming.
    const quint64 generation = m_generation;
    const APIBase base(apiBase);

    std::exception_ptr failure;
    try {
        QCoro::Task<CloudTokens> obtaining = validTokens(apiBase, false, std::nullopt, cancellation);
        const CloudTokens tokens = co_await std::move(obtaining);
        resumed(self, cancellation).requireGeneration(generation);
        QCoro::Task<ProductAccount> bootstrapping = self->bootstrapSavedAccount(base, tokens, generation, cancellation);
        const ProductAccount account = co_await std::move(bootstrapping);
        co_return account;
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked before the failure is sorted, so an outdated restore is not reported as a connection
    // problem.
    resumed(self, cancellation).requireGeneration(generation);
    if (isConnectionUnavailable(failure))
        throw HostedAccountRestoreError::connectionUnavailable();
    std::rethrow_exception(failure);
}

// `tokens` stays the pair the request was made with, because removeMatching needs exactly that
// pair to recognise the refused session.
QCoro::Task<ProductAccount> CloudConnectionController::bootstrapSavedAccount(APIBase base, CloudTokens tokens,
                                                                             quint64 generation,
                                                                             CancellationToken cancellation)
{
    const QPointer<CloudConnectionController> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<ProductAccount> bootstrapping = bootstrap(base, tokens, generation, cancellation);
        const ProductAccount account = co_await std::move(bootstrapping);
        CloudConnectionController &controller = resumed(self, cancellation);
        controller.requireGeneration(generation);

        // The record as it is now, which a renewal may have rotated meanwhile.
        const SharedTask<void> saving = controller.m_vault.perform(
            [key = CloudTokens::namespaceFor(base), base, profile = VerifiedAccountProfile::make(account, base),
             now = controller.currentDate()](CloudTokenStoring &vault) {
                // Load, change and save share one vault call, so no other vault call of this
                // controller falls between them. A record gone by now ends in CancellationError:
                // saving one anyway would bring a removed session back.
                const std::optional<QByteArray> stored = vault.load(key);
                if (!stored)
                    throw CancellationError();
                CloudTokens record = CloudTokens::decode(*stored).validated(base, std::nullopt, now);
                // Only the profile is replaced. Writing `tokens` back instead would undo a renewal
                // made during the bootstrap.
                record.verifiedAccount = profile;
                vault.save(record.encoded(), key);
            });
        co_await saving;
        co_return account;
    } catch (...) {
        // C++ allows no co_await inside a catch handler, so the exception is kept and the removal
        // below happens outside it.
        failure = std::current_exception();
    }
    resumed(self, cancellation).requireGeneration(generation);
    bool refused = false;
    // Rethrown only to sort it by type: a CloudHTTPFailure may set `refused`, while a transfer
    // error, for example, leaves it false and the record in place.
    try {
        std::rethrow_exception(failure);
    } catch (const CloudHTTPFailure &refusal) {
        refused = refusal.terminalCredential();
    } catch (...) {
    }
    if (refused) {
        // Awaited before the rethrow, so the caller learns of the refusal once the record has been
        // dealt with.
        QCoro::Task<void> removing = self->removeMatching(tokens, base);
        co_await std::move(removing);
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> CloudConnectionController::removeMatching(CloudTokens tokens, APIBase base)
{
    Q_ASSERT(isMainThread());
    const QPointer<CloudConnectionController> self(this);
    const SharedTask<void> removing = m_vault.perform([tokens, base, now = currentDate()](CloudTokenStoring &vault) {
        const QString key = CloudTokens::namespaceFor(base);
        const std::optional<QByteArray> stored = vault.load(key);
        if (!stored)
            return;
        std::optional<CloudTokens> record;
        try {
            record = CloudTokens::decode(*stored);
        } catch (const JsonError &) {
            // Not a record this build can read: nothing here says it is the refused session.
        }
        // Both tokens must match. If A1/R1 was refused but a renewal has stored A2/R2 since, the
        // comparison fails and the newer record stays.
        if (record && record->accessToken == tokens.accessToken && record->refreshToken == tokens.refreshToken)
            revokeStored(vault, *stored, key, base, now);
    });
    co_await removing;
    // The vault work needs no controller, but the cache does, and the controller may be gone after
    // the await.
    if (self)
        self->m_wireCache.forget(base);
}

bool CloudConnectionController::isConnectionUnavailable(const std::exception_ptr &failure)
{
    using Condition = HttpTransferError::Condition;
    try {
        std::rethrow_exception(failure);
    } catch (const HttpTransferError &transfer) {
        // A timeout counts as unavailable by itself; the condition is consulted only for
        // Case::network.
        if (transfer.errorCase() == HttpTransferError::Case::timedOut)
            return true;
        if (transfer.errorCase() != HttpTransferError::Case::network)
            return false;
        switch (transfer.condition()) {
        case Condition::notConnected:
        case Condition::connectionLost:
        case Condition::hostNotFound:
        case Condition::cannotConnect:
            return true;
        // These two fall through to false, so restoreAccount rethrows the original error.
        case Condition::secureConnection:
        case Condition::other:
            break;
        }
    } catch (...) {
    }
    return false;
}

QCoro::Task<ProductAccount> CloudConnectionController::restoreLocalAccount(QString apiBase,
                                                                           CancellationToken cancellation)
{
    Q_ASSERT(isMainThread());
    cancellation.throwIfCancelled();
    const APIBase base(apiBase);
    requireContext(base);

    const QPointer<CloudConnectionController> self(this);
    const SharedTask<std::optional<QByteArray>> loading =
        m_vault.perform([key = CloudTokens::namespaceFor(base)](CloudTokenStoring &vault) { return vault.load(key); });
    const std::optional<QByteArray> stored = co_await loading;
    CloudConnectionController &controller = resumed(self, cancellation);
    // Asked a second time because the context can change while the vault loads.
    controller.requireContext(base);
    if (!stored)
        co_return ProductAccount {.name = QStringLiteral("Local account")};
    const CloudTokens record = CloudTokens::decode(*stored).validated(base, std::nullopt, controller.currentDate());
    // Without a profile there is nothing to show locally, so this path needs the service and can
    // fail as restoreAccount does.
    if (!record.verifiedAccount) {
        QCoro::Task<ProductAccount> restoring = controller.restoreAccount(apiBase, std::move(cancellation));
        const ProductAccount restored = co_await std::move(restoring);
        co_return restored;
    }
    // Whatever the renewal state, revoked included: the profile was verified when it was saved.
    ProductAccount account = record.verifiedAccount->validated(base);
    // Set on the returned copy only; the stored record is not changed.
    account.isOfflineProfile = true;
    co_return account;
}
