// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlSessionState.h"

#include <QuorvantisControlIntegration/protocol/ControlFailure.h>

#include <QuorvantisProduct/session/ProductSession.h>

namespace controlSessionState {

void requireIdle(const ProductSession &session)
{
    const auto busy = [](const char *message) { return ControlFailure(ControlCode::busy, QString::fromUtf8(message)); };
    if (session.isRetryingTranscription())
        throw busy("Wait for transcription retry to settle.");
    if (session.isAccountTransitioning())
        throw busy("Wait for the account change to finish.");
    if (session.snapshot().isBusy())
        throw busy("Finish or cancel the active recording first.");
}

ControlValue accepted(const ProductSession &session)
{
    return ControlValue::Object { { "accepted", true }, { "phase", toString(session.snapshot().phase) } };
}

QString modeName(const ProductPreferences &preferences)
{
    return preferences.mode == TranscriptionMode::hosted ? QStringLiteral("hosted") : QStringLiteral("local");
}

}
