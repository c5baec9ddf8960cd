// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductNoticeAction.h"

#include <QuorvantisProduct/session/ProductSession.h>

// Maps each action to its texts, its disabled state and its session call by switching over the
// stored case. The texts build on one another: tooltip() falls back on accessibilityTitle(), which
// falls back on title(), so a changed label can show in all three. The switches have no default,
// which lets a compiler warn about a case that was added but not handled.
QString ProductNoticeAction::title() const
{
    switch (m_case) {
    case openSignInBrowser:
        return QStringLiteral("Open in browser");
    case cancelSignIn:
        return QStringLiteral("Cancel");
    case signIn:
        return QStringLiteral("Sign in");
    case retryConnection:
        return QStringLiteral("Retry");
    case openAccount:
        return QStringLiteral("Account & billing");
    }
    Q_UNREACHABLE();
}

QString ProductNoticeAction::accessibilityTitle() const
{
    switch (m_case) {
    case openSignInBrowser:
        return QStringLiteral("Open in browser to sign in");
    case cancelSignIn:
        return QStringLiteral("Cancel sign-in");
    case retryConnection:
        return QStringLiteral("Retry connection");
    case signIn:
    case openAccount:
        return title();
    }
    Q_UNREACHABLE();
}

// Retrying gives "Retry connection"; the account action falls through both steps to "Account &
// billing".
QString ProductNoticeAction::tooltip() const
{
    if (m_case == openSignInBrowser)
        return QStringLiteral("Start a new sign-in in your default browser.");
    return accessibilityTitle();
}

// Signing in and retrying also wait for an account transition to end, while opening the account
// waits only for the busy state.
bool ProductNoticeAction::isDisabled(const ProductSession &session) const
{
    switch (m_case) {
    case openSignInBrowser:
        return !session.canOpenSignInBrowser();
    case cancelSignIn:
        return false;
    case signIn:
    case retryConnection:
        return session.snapshot().isBusy() || session.isAccountTransitioning();
    case openAccount:
        return session.snapshot().isBusy();
    }
    Q_UNREACHABLE();
}

void ProductNoticeAction::perform(ProductSession &session) const
{
    switch (m_case) {
    case openSignInBrowser:
        session.openSignInBrowser();
        return;
    case cancelSignIn:
        session.cancelSignIn();
        return;
    case signIn:
        session.authenticate();
        return;
    case retryConnection:
        session.retryHostedAccount();
        return;
    case openAccount:
        session.openAccount();
        return;
    }
}
