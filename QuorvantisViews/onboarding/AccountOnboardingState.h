// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/account/HostedAccountRestoration.h>

#include <QString>

class ProductSession;

// What the first-run account screen shows under its welcome texts, decided afresh on every
// draw: the start state ("Continue", and "Retry connection" after a failed reconnection), or the
// progress state while a sign-in or an account restoration runs (a busy indicator, its sentence
// and, during a sign-in only, "Open in browser" while the sign-in may move there, and
// "Cancel sign-in").
struct AccountOnboardingState {
    bool showsProgress = false;
    bool showsRetryConnection = false;
    // The progress state's sentence; empty in the start state.
    QString progressText {};
    bool showsOpenInBrowser = false;
    bool showsCancelSignIn = false;

    static AccountOnboardingState of(bool isSigningIn, HostedAccountRestoration::Case restoration,
                                     bool canOpenSignInBrowser);
    static AccountOnboardingState of(const ProductSession &session);

    bool operator==(const AccountOnboardingState &) const = default;
};
