// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountOnboardingState.h"

#include <QuorvantisProduct/session/ProductSession.h>

// Maps the sign-in and restoration status to what the account screen shows, keeping nothing
// between calls; a running sign-in is tested first, so it hides both a restoration and its retry.
AccountOnboardingState AccountOnboardingState::of(bool isSigningIn, HostedAccountRestoration::Case restoration,
                                                  bool canOpenSignInBrowser)
{
    if (isSigningIn) {
        return AccountOnboardingState {
            .showsProgress = true,
            .progressText = QStringLiteral("Finish signing in in your browser."),
            .showsOpenInBrowser = canOpenSignInBrowser,
            .showsCancelSignIn = true,
        };
    }
    // Both sign-in flags stay false, so the progress shows without any button and the view has no
    // state control to focus.
    if (restoration == HostedAccountRestoration::restoring)
        return AccountOnboardingState { .showsProgress = true, .progressText = QStringLiteral("Restoring your account\u2026") };
    // showsProgress stays false here, which is what makes the view show "Continue".
    return AccountOnboardingState { .showsRetryConnection = restoration == HostedAccountRestoration::retryAvailable };
}

AccountOnboardingState AccountOnboardingState::of(const ProductSession &session)
{
    return of(session.isSigningIn(), session.hostedAccountRestoration().value(), session.canOpenSignInBrowser());
}
