// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping the saved session usable: when it is renewed, the one renewal its callers share, what a
// renewal leaves in the vault whichever way it ends, and the credentials handed out of it.
#include "CloudConnectionController.h"

#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/session/SessionTask.h>

#include <utility>

namespace {

// A record is renewed unless it is good for more than this.
constexpr double kRenewalMargin = 60;
// A record whose renewal never came back still serves callers that accept it for this long.
constexpr double kUncertainAccessMargin = 5;

ProductError signInRequired()
{
    return ProductError(QStringLiteral("Sign in to use hosted transcription."));
}

ProductError sessionRevoked()
{
    return ProductError(
        QStringLiteral("Sign in again to use hosted transcription. Local recording remains available offline."));
}

ProductError renewalInterrupted()
{
    return ProductError(QStringLiteral("Session renewal was interrupted. Sign in again to recover it safely."));
}

ProductError renewalUnconfirmed()
{
    return ProductError(QStringLiteral("Session renewal could not be confirmed. Sign in again to recover it safely."));
}

bool goodForMoreThan(const CloudTokens &record, ReferenceDate now, double seconds)
{
    return record.expiresAt.secondsSinceReferenceDate > now.secondsSinceReferenceDate + seconds;
}

// Waits for the shared renewal; the caller's cancellation ends the wait, never the renewal.
QCoro::Task<CloudTokens> awaitRenewal(SharedTask<CloudTokens> renewal, CancellationToken cancellation)
{
    QCoro::Task<CloudTokens> waiting = unlessCancelled<CloudTokens>(
        [renewal]() -> QCoro::Task<CloudTokens> { co_return co_await renewal; }, std::move(cancellation));
    co_return co_await std::move(waiting);
}

} // namespace

QCoro::Task<HostedAccessCredential> CloudConnectionController::validCredential(QString apiBase,
                                                                               std::optional<QString> replacingAccessToken,
                                                                               CancellationToken cancellation)
{
    Q_ASSERT(isMainThread());
    const QPointer<CloudConnectionController> self(this);
    const quint64 generation = m_generation;
    QCoro::Task<CloudTokens> obtaining = validTokens(apiBase, false, std::move(replacingAccessToken), cancellation);
    const CloudTokens record = co_await std::move(obtaining);
    const CloudConnectionController &controller = resumed(self, cancellation);
    controller.requireGeneration(generation);
    co_return HostedAccessCredential {
        .token = record.accessToken,
        .expiresAt = record.expiresAt,
        .wireProtocol = controller.m_wireCache.protocolMetadata(APIBase(apiBase)),
    };
}

QCoro::Task<QString> CloudConnectionController::validAccessToken(QString apiBase, CancellationToken cancellation)
{
    QCoro::Task<CloudTokens> obtaining = validTokens(std::move(apiBase), true, std::nullopt, std::move(cancellation));
    const CloudTokens record = co_await std::move(obtaining);
    co_return record.accessToken;
}

QCoro::Task<CloudTokens> CloudConnectionController::validTokens(QString apiBase, bool allowUncertainAccess,
                                                                std::optional<QString> replacingAccessToken,
                                                                CancellationToken cancellation)
{
    Q_ASSERT(isMainThread());
    cancellation.throwIfCancelled();
    const QPointer<CloudConnectionController> self(this);
    const quint64 generation = m_generation;
    const APIBase base(apiBase);
    const QString key = CloudTokens::namespaceFor(base);
    requireContext(base);

    const CloudTokens saved = storedRecord(base, key, std::nullopt).first;
    if (saved.refreshState == RefreshState::revoked)
        throw sessionRevoked();
    QCoro::Task<CloudAuthConfiguration> configuring =
        configuration(base, goodForMoreThan(saved, currentDate(), kRenewalMargin), cancellation);
    const CloudAuthConfiguration signInConfiguration = co_await std::move(configuring);
    CloudConnectionController &controller = resumed(self, cancellation);
    controller.requireGeneration(generation);

    if (const auto running = controller.m_refreshTasks.find(key); running != controller.m_refreshTasks.end()) {
        QCoro::Task<CloudTokens> waiting = awaitRenewal(running->second.task, cancellation);
        CloudTokens renewed = co_await std::move(waiting);
        resumed(self, cancellation).requireGeneration(generation);
        co_return renewed;
    }

    const auto [record, prior] = controller.storedRecord(base, key, signInConfiguration);
    const ReferenceDate now = controller.currentDate();
    switch (record.refreshState) {
    case RefreshState::revoked:
        throw sessionRevoked();
    case RefreshState::inFlight:
        if (allowUncertainAccess && goodForMoreThan(record, now, kUncertainAccessMargin))
            co_return record;
        throw renewalInterrupted();
    case RefreshState::ready:
        break;
    }
    const bool refused = replacingAccessToken && *replacingAccessToken == record.accessToken;
    if (!refused && goodForMoreThan(record, now, kRenewalMargin))
        co_return record;

    const SharedTask<CloudTokens> renewal = controller.startRenewal(record, prior, key, signInConfiguration, base, generation);
    QCoro::Task<CloudTokens> waiting = awaitRenewal(renewal, cancellation);
    CloudTokens renewed = co_await std::move(waiting);
    resumed(self, cancellation).requireGeneration(generation);
    co_return renewed;
}

std::pair<CloudTokens, QByteArray>
CloudConnectionController::storedRecord(const APIBase &base, const QString &key,
                                        const std::optional<CloudAuthConfiguration> &configuration) const
{
    const std::optional<QByteArray> bytes = m_vault->load(key);
    if (!bytes)
        throw signInRequired();
    return {CloudTokens::decode(*bytes).validated(base, configuration, currentDate()), *bytes};
}

SharedTask<CloudTokens> CloudConnectionController::startRenewal(CloudTokens record, QByteArray prior, QString key,
                                                                CloudAuthConfiguration configuration, APIBase base,
                                                                quint64 generation)
{
    CancellationSource cancellation;
    const QPointer<CloudConnectionController> self(this);
    SharedTask<CloudTokens> renewal =
        launch(this, [self, record, prior, key, configuration, base, generation, token = cancellation.token()] {
            return runRenewal(self, record, prior, key, configuration, base, generation, token);
        });
    m_refreshTasks.insert_or_assign(key, RefreshTask {renewal, std::move(cancellation)});
    return renewal;
}

QCoro::Task<CloudTokens> CloudConnectionController::runRenewal(QPointer<CloudConnectionController> self,
                                                               CloudTokens record, QByteArray prior, QString key,
                                                               CloudAuthConfiguration configuration, APIBase base,
                                                               quint64 generation, CancellationToken cancellation)
{
    std::optional<CloudTokens> renewed;
    std::exception_ptr failure;
    try {
        QCoro::Task<CloudTokens> renewing = self->renew(record, prior, key, configuration, base, generation, cancellation);
        renewed = co_await std::move(renewing);
    } catch (...) {
        failure = std::current_exception();
    }
    // Whoever comes next reads the vault: an invalidation has already emptied the registry.
    if (self && self->m_generation == generation)
        self->m_refreshTasks.erase(key);
    if (failure)
        std::rethrow_exception(failure);
    co_return *renewed;
}

QCoro::Task<CloudTokens> CloudConnectionController::renew(CloudTokens record, QByteArray prior, QString key,
                                                          CloudAuthConfiguration configuration, APIBase base,
                                                          quint64 generation, CancellationToken cancellation)
{
    Q_ASSERT(isMainThread());
    cancellation.throwIfCancelled();
    requireGeneration(generation);
    const QPointer<CloudConnectionController> self(this);

    CloudTokens inFlight = record;
    inFlight.refreshState = RefreshState::inFlight;
    const QByteArray inFlightBytes = inFlight.encoded();
    m_vault->save(inFlightBytes, key);

    std::exception_ptr failure;
    try {
        QCoro::Task<CloudTokens> exchanging = exchange(configuration,
                                                       {
                                                           {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                                           {QStringLiteral("client_id"), configuration.clientId},
                                                           {QStringLiteral("refresh_token"), record.refreshToken},
                                                           {QStringLiteral("resource"), configuration.apiBase},
                                                       },
                                                       cancellation);
        CloudTokens renewed = co_await std::move(exchanging);
        CloudConnectionController &controller = resumed(self, cancellation);
        controller.requireGeneration(generation);
        // The broker kept the token it was sent: nothing proves the session moved on.
        if (renewed.refreshToken == record.refreshToken)
            throw renewalUnconfirmed();
        renewed.verifiedAccount = record.verifiedAccount;
        controller.m_vault->save(renewed.encoded(), key);
        co_return renewed;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || cancellation.isCancelled() || self->m_generation != generation)
        throw CancellationError();
    self->failRenewal(failure, prior, inFlightBytes, key, base);
}

void CloudConnectionController::failRenewal(std::exception_ptr failure, const QByteArray &prior,
                                            const QByteArray &inFlight, const QString &key, const APIBase &base)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CloudHTTPFailure &refusal) {
        if (refusal.terminalCredential()) {
            revokeMatching(inFlight, key, base);
            throw;
        }
        if (refusal.noTokenIssued()) {
            // Only our own in-flight record goes back: anything else was written by someone else.
            if (m_vault->load(key) != inFlight)
                throw CancellationError();
            try {
                m_vault->save(prior, key);
            } catch (...) {
                throw renewalUnconfirmed();
            }
            throw;
        }
    } catch (...) {
        // Every other failure leaves it unknown whether the broker took the token.
    }
    throw renewalUnconfirmed();
}

void CloudConnectionController::revokeMatching(const QByteArray &expected, const QString &key, const APIBase &base)
{
    Q_ASSERT(isMainThread());
    const std::optional<QByteArray> current = m_vault->load(key);
    if (current != expected)
        return;
    CloudTokens record = CloudTokens::decode(*current).validated(base, std::nullopt, currentDate());
    if (record.verifiedAccount) {
        record.accessToken.clear();
        record.refreshToken.clear();
        record.expiresAt = CloudTokens::distantPast;
        record.refreshState = RefreshState::revoked;
        m_vault->save(record.encoded(), key);
    } else {
        m_vault->deleteItem(key);
    }
    m_wireCache.forget(base);
}
