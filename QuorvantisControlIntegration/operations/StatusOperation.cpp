// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlOperations.h"

#include <QuorvantisControlIntegration/router/ControlOperationStatus.h>
#include <QuorvantisControlIntegration/router/ControlParameters.h>
#include <QuorvantisControlIntegration/router/ControlSessionState.h>

#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisProduct/session/ProductSession.h>

namespace controlOperations {

namespace {

// Answers a status request with one object that describes the session at the time of the call. The
// parameter keys are checked first, so an unknown key fails the request before any session state
// is read. Plain session fields, the snapshot and the converted refresh, mutation and retry states
// then go into one map, where null stands for an absent error or detail.
ControlValue optionalText(const std::optional<QString> &text)
{
    return text ? ControlValue(*text) : ControlValue();
}

}

ControlValue status(ProductSession &session, const ControlValue::Object &parameters)
{
    const QString includeLiveText = QStringLiteral("includeLiveText");
    controlParameters::keys(parameters, { includeLiveText });
    const SessionSnapshot &snapshot = session.snapshot();
    // The handoff source may be unset, and calling it then would fail; a default status takes its
    // place, so "authentication" is written either way.
    const AuthenticationHandoffStatus handoff
        = session.authenticationHandoff ? session.authenticationHandoff() : AuthenticationHandoffStatus {};
    ControlValue::Object object {
        { "app", ProductIdentity::displayName() },
        { "bundleIdentifier", ProductIdentity::bundleIdentifier() },
        { "phase", toString(snapshot.phase) },
        { "elapsed", snapshot.elapsed },
        { "mode", controlSessionState::modeName(session.preferences()) },
        { "microphone", snapshot.microphoneName },
        { "isCompact", session.isCompact() },
        { "recordingCount", qint64(session.recordings().size()) },
        { "isSigningIn", session.isSigningIn() },
        { "isAccountTransitioning", session.isAccountTransitioning() },
        { "pasteCount", qint64(session.pasteReceipts().size()) },
        { "error", optionalText(session.errorMessage()) },
        { "detail", optionalText(snapshot.statusDetail) },
        { "refresh", controlOperationStatus::refresh(session.libraryRefresh()) },
        { "mutation", controlOperationStatus::mutation(session.libraryMutation()) },
        { "transcriptionRetry", controlOperationStatus::retry(session.transcriptionRetry()) },
        { "authentication", ControlValue::encoded(handoff) },
    };
    // A value that is not a Boolean, such as 1 or null, throws here, after the object is built.
    // Without the flag the "liveText" key is missing, not null.
    if (controlParameters::boolean(parameters, includeLiveText, false))
        object.insert("liveText", snapshot.liveText);
    return object;
}

}
