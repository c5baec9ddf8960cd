// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductSession.h"

// Every account operation belongs to the account-operation generation: starting one, or a change
// of account or hosted context, cancels the others, and a late result of a cancelled one is
// dropped.

void ProductSession::setAccount(ProductAccount account)
{
    publish(m_account, std::move(account));
    m_accountAuthority = m_account.isSignedIn ? std::optional<QString>(apiBaseText(m_preferences.apiBase)) : std::nullopt;
}

void ProductSession::invalidateAccountOperation(AuthenticationHandoffStatus::CancellationOrigin cancellationOrigin)
{
    ++m_accountOperationGeneration;
    std::optional<CancellationSource> signIn = std::exchange(m_signInTask, std::nullopt);
    std::optional<CancellationSource> signOut = std::exchange(m_signOutTask, std::nullopt);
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
