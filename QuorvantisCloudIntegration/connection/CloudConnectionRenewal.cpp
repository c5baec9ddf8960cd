// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping the saved session usable: when it is renewed, the one renewal its callers share, what a
// renewal leaves in the vault whichever way it ends, and the credentials handed out of it.
#include "CloudConnectionController.h"

#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/session/ErrorDescription.h>
#include <QuorvantisProduct/session/SessionTask.h>

#include <utility>

namespace {

// A record is renewed unless it is good for more than this.
constexpr double kRenewalMargin = 60;
// A record whose renewal never came back still serves callers that accept it for this long.
constexpr double kUncertainAccessMargin = 5;

// endsSignIn() recognises this error and the three below by their text and builds its list from
// these same functions, so rewording one here keeps both sides in step.
ProductError signInRequired()
{
    return ProductError(QStringLiteral("Sign in to use hosted transcription."));
}

ProductError sessionRevoked()
{
    return ProductError(
        QStringLiteral("Sign in again to use hosted transcription. Local recording remains available offline."));
}

// Reported when the vault holds an in-flight record but no renewal for it is registered, so its
// outcome cannot be learned by waiting.
ProductError renewalInterrupted()
{
    return ProductError(QStringLiteral("Session renewal was interrupted. Sign in again to recover it safely."));
}

// Reported when this renewal cannot tell whether the broker used up the refresh token, or when the
// prior record could not be written back.
ProductError renewalUnconfirmed()
{
    return ProductError(QStringLiteral("Session renewal could not be confirmed. Sign in again to recover it safely."));
}

// The comparison is strict: with now at 1000 and a margin of 60, an expiry of 1060 is not good
// enough and 1061 is.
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

// Passes false for uncertain access, so a record left in flight is refused here even if its token
// has time left. A replacingAccessToken equal to the saved one forces a renewal; one that differs
// has no effect, because the session has already moved on.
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
    // The wire protocol comes from the controller's present state, so it may only be paired with a
    // token obtained in the same context.
    controller.requireGeneration(generation);
    co_return HostedAccessCredential {
        .token = record.accessToken,
        .expiresAt = record.expiresAt,
        .wireProtocol = controller.m_wireCache.protocolMetadata(APIBase(apiBase)),
    };
}

// Accepts uncertain access: a record left in flight still yields its token while more than
// kUncertainAccessMargin remains. No member is touched after the wait, so no check of the
// controller is needed here.
QCoro::Task<QString> CloudConnectionController::validAccessToken(QString apiBase, CancellationToken cancellation)
{
    QCoro::Task<CloudTokens> obtaining = validTokens(std::move(apiBase), true, std::nullopt, std::move(cancellation));
    const CloudTokens record = co_await std::move(obtaining);
    co_return record.accessToken;
}

// Keeps one refused token per namespace, the latest replacing the one before. obtainTokens()
// compares it with the saved record, renews on a match and drops the note once the record holds
// another token.
void CloudConnectionController::noteRefusedAccessToken(const QString &apiBase, const QString &token)
{
    Q_ASSERT(isMainThread());
    try {
        m_refusedAccessTokens.insert_or_assign(CloudTokens::namespaceFor(APIBase(apiBase)), token);
    } catch (const ProductError &) {
        // No session can be saved for an invalid base.
    }
}

// Wraps obtainTokens() so that a failure which ends the sign-in reaches m_onSignInLost before the
// caller sees it. The generation is taken before the first wait, which keeps a late failure of an
// old context from signing out the new one.
QCoro::Task<CloudTokens> CloudConnectionController::validTokens(QString apiBase, bool allowUncertainAccess,
                                                                std::optional<QString> replacingAccessToken,
                                                                CancellationToken cancellation)
{
    const QPointer<CloudConnectionController> self(this);
    const quint64 generation = m_generation;
    std::exception_ptr failure;
    try {
        QCoro::Task<CloudTokens> obtaining =
            obtainTokens(apiBase, allowUncertainAccess, std::move(replacingAccessToken), std::move(cancellation));
        CloudTokens tokens = co_await std::move(obtaining);
        co_return tokens;
    } catch (...) {
        failure = std::current_exception();
    }
    // Told once per failing call, for the context it began in only.
    if (self && self->m_generation == generation && self->m_onSignInLost && endsSignIn(failure))
        self->m_onSignInLost(apiBase, errorDescription(failure).value_or(QString()));
    // The caller gets the original exception whether or not the handler ran. Only a local is used
    // from here on, so the handler may even destroy the controller.
    std::rethrow_exception(failure);
}

// Decides whether a failure costs the user the session: an HTTP refusal by its
// terminalCredential(), a ProductError by its exact text. Errors of other types or with other
// texts leave the sign-in standing.
bool CloudConnectionController::endsSignIn(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CloudHTTPFailure &refusal) {
        return refusal.terminalCredential();
    } catch (const ProductError &error) {
        // The last two texts are spelled out here, so they match only errors worded letter for
        // letter the same.
        static const QStringList lost = {
            signInRequired().description(),
            sessionRevoked().description(),
            renewalInterrupted().description(),
            renewalUnconfirmed().description(),
            QStringLiteral("The saved sign-in does not match this connection. Sign in again."),
            QStringLiteral("The saved account does not match this connection. Sign in again."),
        };
        return lost.contains(error.description());
    } catch (...) {
        return false;
    }
}

// Reads the record, obtains the configuration, joins a running renewal if there is one, then reads
// again and decides whether to return, refuse or renew. After each wait the controller and
// generation are checked again, since either may have changed.
QCoro::Task<CloudTokens> CloudConnectionController::obtainTokens(QString apiBase, bool allowUncertainAccess,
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

    // This first read carries no configuration. It rules out a missing or revoked session before
    // anything is sent and tells how long the access token has left.
    const SharedTask<std::pair<CloudTokens, QByteArray>> reading = storedRecord(base, key, std::nullopt);
    const CloudTokens saved = (co_await reading).first;
    resumed(self, cancellation).requireGeneration(generation);
    if (saved.refreshState == RefreshState::revoked)
        throw sessionRevoked();
    // A record with 300 seconds left may use an expired cached configuration; with 30 left it is
    // about to be renewed, so the cache entry must be unexpired or is fetched anew.
    QCoro::Task<CloudAuthConfiguration> configuring =
        self->configuration(base, goodForMoreThan(saved, self->currentDate(), kRenewalMargin), cancellation);
    const CloudAuthConfiguration signInConfiguration = co_await std::move(configuring);
    resumed(self, cancellation).requireGeneration(generation);

    // Looked up before the second read, because a running renewal has marked the record in flight
    // and reading it now would look like an interrupted one. The task is copied into the wait, so
    // runRenewal() may erase the entry meanwhile.
    if (const auto running = self->m_refreshTasks.find(key); running != self->m_refreshTasks.end()) {
        QCoro::Task<CloudTokens> waiting = awaitRenewal(running->second.task, cancellation);
        CloudTokens renewed = co_await std::move(waiting);
        resumed(self, cancellation).requireGeneration(generation);
        co_return renewed;
    }

    // The record may have changed while the configuration was fetched, so it is read afresh and
    // validated against that configuration. The raw bytes go along because renew() later compares
    // the vault with exactly these.
    const SharedTask<std::pair<CloudTokens, QByteArray>> rereading = self->storedRecord(base, key, signInConfiguration);
    const auto [record, prior] = co_await rereading;
    CloudConnectionController &controller = resumed(self, cancellation);
    controller.requireGeneration(generation);
    // A renewal that began while the record was read is the one to share.
    if (const auto running = controller.m_refreshTasks.find(key); running != controller.m_refreshTasks.end()) {
        QCoro::Task<CloudTokens> waiting = awaitRenewal(running->second.task, cancellation);
        CloudTokens renewed = co_await std::move(waiting);
        resumed(self, cancellation).requireGeneration(generation);
        co_return renewed;
    }
    const ReferenceDate now = controller.currentDate();
    // A refusal told earlier counts while the session still holds that token.
    bool refusedBefore = false;
    // If token A was refused and the record now holds B, the note is erased and B is judged by its
    // expiry alone. If it still holds A, the note stays and forces a renewal.
    if (const auto noted = controller.m_refusedAccessTokens.find(key); noted != controller.m_refusedAccessTokens.end()) {
        refusedBefore = noted->second == record.accessToken;
        if (!refusedBefore)
            controller.m_refusedAccessTokens.erase(noted);
    }
    switch (record.refreshState) {
    case RefreshState::revoked:
        throw sessionRevoked();
    // No renewal is registered for this record, so whether its refresh token was used is unknown
    // and it is not sent again. With 6 seconds left and uncertain access allowed, the access token
    // still serves; with 4 left, or after a refusal, the caller must sign in again.
    case RefreshState::inFlight:
        if (allowUncertainAccess && !refusedBefore && goodForMoreThan(record, now, kUncertainAccessMargin))
            co_return record;
        throw renewalInterrupted();
    case RefreshState::ready:
        break;
    }
    // A refused token is renewed even if its expiry is an hour away.
    const bool refused = refusedBefore || (replacingAccessToken && *replacingAccessToken == record.accessToken);
    if (!refused && goodForMoreThan(record, now, kRenewalMargin))
        co_return record;

    // Nothing is awaited between the last look at the registry and this call, so two callers on
    // the main thread cannot both start a renewal for the same key.
    const SharedTask<CloudTokens> renewal = controller.startRenewal(record, prior, key, signInConfiguration, base, generation);
    QCoro::Task<CloudTokens> waiting = awaitRenewal(renewal, cancellation);
    CloudTokens renewed = co_await std::move(waiting);
    resumed(self, cancellation).requireGeneration(generation);
    co_return renewed;
}

// Hands back the decoded record together with the bytes it came from. The time is taken when the
// job is requested, not when the vault runs it, and a missing record ends the job with
// signInRequired().
SharedTask<std::pair<CloudTokens, QByteArray>>
CloudConnectionController::storedRecord(const APIBase &base, const QString &key,
                                        const std::optional<CloudAuthConfiguration> &configuration)
{
    return m_vault.perform([base, key, configuration, now = currentDate()](CloudTokenStoring &vault) {
        const std::optional<QByteArray> bytes = vault.load(key);
        if (!bytes)
            throw signInRequired();
        return std::pair {CloudTokens::decode(*bytes).validated(base, configuration, now), *bytes};
    });
}

// Gives the renewal a cancellation source of its own, kept in the registry. The tokens of waiting
// callers are not passed in, so one of them giving up cannot stop the work the others share.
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
    // runRenewal() erases this entry when it finishes, so the entry has to be in place before the
    // renewal can end; otherwise a finished task would stay registered and be handed to later
    // callers.
    m_refreshTasks.insert_or_assign(key, RefreshTask {renewal, std::move(cancellation)});
    return renewal;
}

QCoro::Task<CloudTokens> CloudConnectionController::runRenewal(QPointer<CloudConnectionController> self,
                                                               CloudTokens record, QByteArray prior, QString key,
                                                               CloudAuthConfiguration configuration, APIBase base,
                                                               quint64 generation, CancellationToken cancellation)
{
    // The outcome is held until the registry entry is gone, for success and failure alike, so
    // later callers do not join a finished renewal. The generation test protects an entry that a
    // newer context may have made under the same key.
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

// Marks the record in flight in the vault, sends the refresh token, then saves the new record. The
// mark comes first so that a process that dies in between leaves evidence, and the next start does
// not send a possibly spent token again.
QCoro::Task<CloudTokens> CloudConnectionController::renew(CloudTokens record, QByteArray prior, QString key,
                                                          CloudAuthConfiguration configuration, APIBase base,
                                                          quint64 generation, CancellationToken cancellation)
{
    Q_ASSERT(isMainThread());
    cancellation.throwIfCancelled();
    requireGeneration(generation);
    const QPointer<CloudConnectionController> self(this);

    // Only the state changes. Both tokens and the expiry stay, which lets obtainTokens() still
    // serve the access token from an interrupted record.
    CloudTokens inFlight = record;
    inFlight.refreshState = RefreshState::inFlight;
    // Kept byte for byte: restorePrior() and revokeMatching() touch the vault only while it still
    // holds exactly this.
    const QByteArray inFlightBytes = inFlight.encoded();
    // Over the record as it was read only: anything else was written by someone else meanwhile.
    const SharedTask<void> saving = m_vault.perform([prior, inFlightBytes, key](CloudTokenStoring &vault) {
        // A deleted record also compares unequal, so this save cannot bring back a session that
        // was removed meanwhile.
        if (vault.load(key) != prior)
            throw CancellationError();
        vault.save(inFlightBytes, key);
    });
    // The exchange may start only once the mark is stored; if the save throws, the refresh token
    // is not sent.
    co_await saving;
    // Nothing was sent yet: a renewal given up here leaves the record as it found it.
    if (!self || cancellation.isCancelled() || self->m_generation != generation) {
        if (self) {
            // An error from the restore leaves here in place of the cancellation, for example
            // renewalUnconfirmed() when the prior record could not be written.
            const SharedTask<void> restoring = self->restorePrior(prior, inFlightBytes, key);
            co_await restoring;
        }
        throw CancellationError();
    }

    // A catch handler cannot contain co_await, so the failure is carried out of it and settled
    // below, where the vault can be waited for.
    std::exception_ptr failure;
    try {
        QCoro::Task<CloudTokens> exchanging = self->exchange(configuration,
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
        // Without the account, a later revocation would delete the whole record instead of keeping
        // it as revoked; see revokeStored().
        renewed.verifiedAccount = record.verifiedAccount;
        // Callers receive the new record only after it is stored. If saving fails, the error goes
        // through failRenewal() like a failed exchange.
        const SharedTask<void> storing = controller.m_vault.perform(
            [bytes = renewed.encoded(), key](CloudTokenStoring &vault) { vault.save(bytes, key); });
        co_await storing;
        co_return renewed;
    } catch (...) {
        failure = std::current_exception();
    }
    // Unlike the cancellation before the exchange, this one does not restore the prior record: the
    // broker may already have taken the refresh token, so the mark has to stay.
    if (!self || cancellation.isCancelled() || self->m_generation != generation)
        throw CancellationError();
    QCoro::Task<void> failing = self->failRenewal(failure, prior, inFlightBytes, key, base);
    co_await std::move(failing);
    // failRenewal() always ends in the error to report.
    throw renewalUnconfirmed();
}

// Sorts the failure into one of three outcomes and brings the vault in line. A terminal refusal
// revokes the record, and is tested first so that it wins over noTokenIssued(). Proof that no
// token was issued or the request was not sent restores the prior one. Everything else, such as an
// unreadable reply, stays unconfirmed.
QCoro::Task<void> CloudConnectionController::failRenewal(std::exception_ptr failure, QByteArray prior,
                                                         QByteArray inFlight, QString key, APIBase base)
{
    enum class Outcome { unconfirmed, revoked, restored };
    Outcome outcome = Outcome::unconfirmed;
    try {
        std::rethrow_exception(failure);
    } catch (const CloudHTTPFailure &refusal) {
        if (refusal.terminalCredential())
            outcome = Outcome::revoked;
        else if (refusal.noTokenIssued())
            outcome = Outcome::restored;
    } catch (const HttpTransferError &transfer) {
        // The broker never saw the refresh token, which is therefore still good.
        if (transfer.requestNeverSent())
            outcome = Outcome::restored;
    } catch (...) {
        // Every other failure leaves it unknown whether the broker took the token.
    }
    // The in-flight record is left in the vault on purpose, so later calls treat the session as
    // interrupted instead of sending the same refresh token again.
    if (outcome == Outcome::unconfirmed)
        throw renewalUnconfirmed();
    // What the revocation or the restore reports replaces the failure received.
    std::exception_ptr reported = failure;
    try {
        if (outcome == Outcome::revoked) {
            // A record that changed meanwhile is left alone without an error, so the broker's
            // refusal is still what gets reported. The restore below differs: it throws
            // CancellationError in that case, which replaces the failure.
            QCoro::Task<void> revoking = revokeMatching(inFlight, key, base);
            co_await std::move(revoking);
        } else {
            const SharedTask<void> restoring = restorePrior(prior, inFlight, key);
            co_await restoring;
        }
    } catch (...) {
        reported = std::current_exception();
    }
    std::rethrow_exception(reported);
}

// Undoes the in-flight mark when the refresh token is known to be unused. Comparison and save
// share one vault job, and a record that is missing or different is left untouched.
SharedTask<void> CloudConnectionController::restorePrior(QByteArray prior, QByteArray inFlight, QString key)
{
    return m_vault.perform([prior, inFlight, key](CloudTokenStoring &vault) {
        // Only our own in-flight record goes back: anything else was written by someone else.
        if (vault.load(key) != inFlight)
            throw CancellationError();
        // A failed write leaves the session in doubt, so whatever the vault threw is replaced by
        // an error that endsSignIn() counts as a lost sign-in.
        try {
            vault.save(prior, key);
        } catch (...) {
            throw renewalUnconfirmed();
        }
    });
}

// The vault job reports whether it really revoked the expected record. Only then is the wire cache
// for the base forgotten, so a session saved by someone else meanwhile keeps its entry.
QCoro::Task<void> CloudConnectionController::revokeMatching(QByteArray expected, QString key, APIBase base)
{
    Q_ASSERT(isMainThread());
    const QPointer<CloudConnectionController> self(this);
    const SharedTask<bool> revoking = m_vault.perform([expected, key, base, now = currentDate()](CloudTokenStoring &vault) {
        return revokeStored(vault, expected, key, base, now);
    });
    const bool revoked = co_await revoking;
    if (revoked && self)
        self->m_wireCache.forget(base);
}

// Revokes only the exact bytes expected and returns false, changing nothing, if the vault holds
// other bytes or none.
bool CloudConnectionController::revokeStored(CloudTokenStoring &vault, const QByteArray &expected, const QString &key,
                                             const APIBase &base, ReferenceDate now)
{
    const std::optional<QByteArray> current = vault.load(key);
    if (current != expected)
        return false;
    CloudTokens record = CloudTokens::decode(*current).validated(base, std::nullopt, now);
    // With a verified account the record stays, emptied of tokens, and the next read ends in
    // sessionRevoked(). Without one there is nothing worth keeping: the item is deleted and the
    // next read ends in signInRequired().
    if (record.verifiedAccount) {
        record.accessToken.clear();
        record.refreshToken.clear();
        record.expiresAt = CloudTokens::distantPast;
        record.refreshState = RefreshState::revoked;
        vault.save(record.encoded(), key);
    } else {
        vault.deleteItem(key);
    }
    return true;
}
