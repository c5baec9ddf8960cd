// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlOperations.h"

#include <QuorvantisControlIntegration/protocol/ControlFailure.h>
#include <QuorvantisControlIntegration/router/ControlParameters.h>
#include <QuorvantisControlIntegration/router/ControlSessionState.h>

#include <QuorvantisProduct/session/ProductSession.h>

namespace controlOperations {

// Answers account queries and starts or cancels a sign-in on the session. Each operation allows no
// parameters, applies its guards and only then acts on the session. Reading the status has no
// guard beyond the key check, so a client can poll it while a sign-in that signIn began is still
// running. Sign-out ends in a failure here on every path.
ControlValue accountStatus(ProductSession &session, const ControlValue::Object &parameters)
{
    controlParameters::keys(parameters, {});
    const ProductAccount &account = session.account();
    const std::optional<QString> signInRequired = session.hostedSignInRequired();
    return ControlValue::Object {
        { "signedIn", account.isSignedIn },
        { "canRecord", session.hasRecordingAccount() },
        { "offlineProfile", account.isOfflineProfile },
        { "name", account.name },
        { "email", account.email ? ControlValue(*account.email) : ControlValue() },
        { "isSigningIn", session.isSigningIn() },
        { "isAccountTransitioning", session.isAccountTransitioning() },
        { "apiBase", session.preferences().apiBase },
        { "mode", controlSessionState::modeName(session.preferences()) },
        // Why only a new sign-in lets this account record again; null while nothing asks for one.
        { "signInRequired", signInRequired ? ControlValue(*signInRequired) : ControlValue() },
    };
}

// Both guards throw before the old error message is cleared, so a refused request leaves that
// message in place.
ControlValue signIn(ProductSession &session, const ControlValue::Object &parameters)
{
    controlParameters::keys(parameters, {});
    controlSessionState::requireIdle(session);
    if (!session.signIn)
        throw ControlFailure(ControlCode::unavailable, QStringLiteral("Hosted sign-in is not configured for this API connection."));
    // Comes before authenticate, since clearing afterwards would wipe a message set during that
    // call.
    session.setErrorMessage(std::nullopt);
    // The sign-in goes on by itself; a client follows it through "status".
    session.authenticate();
    return controlSessionState::accepted(session);
}

ControlValue cancelSignIn(ProductSession &session, const ControlValue::Object &parameters)
{
    controlParameters::keys(parameters, {});
    // Tests isSigningIn instead of calling requireIdle, because this operation is meant for a
    // session with a sign-in under way.
    if (!session.isSigningIn())
        throw ControlFailure(ControlCode::notSigningIn, QStringLiteral("There is no sign-in to cancel."));
    session.cancelSignIn();
    return controlSessionState::accepted(session);
}

// The key and idle checks run first, so a client with wrong parameters or a busy session hears of
// that before it is told to use the awaiting server.
ControlValue refuseSignOut(ProductSession &session, const ControlValue::Object &parameters)
{
    controlParameters::keys(parameters, {});
    controlSessionState::requireIdle(session);
    throw ControlFailure(ControlCode::completionRequired, QStringLiteral("Use the native control server to await sign-out completion."));
}

}
