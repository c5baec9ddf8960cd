// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlSessionState.h"

#include <QuorvantisProduct/session/ProductSession.h>

namespace controlSessionState {

ControlValue accepted(const ProductSession &session)
{
    // The phase is read at the time of the call, so an operation must hand its request to the
    // session before building this answer.
    return ControlValue::Object { { "accepted", true }, { "phase", toString(session.snapshot().phase) } };
}

QString modeName(const ProductPreferences &preferences)
{
    return preferences.mode == TranscriptionMode::hosted ? QStringLiteral("hosted") : QStringLiteral("local");
}

}
