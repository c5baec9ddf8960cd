// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisControlIntegration/protocol/ControlValue.h>

class ProductSession;
struct ProductPreferences;

// What several operations read of the product session in the same way.
namespace controlSessionState {

// The idle guard: throws "busy" while a transcription retry is held, then while the account
// changes, then while a capture is under way.
void requireIdle(const ProductSession &session);

// {"accepted": true, "phase": the recorder's phase now}: the answer of an operation that only
// starts something, read once the session took the request.
ControlValue accepted(const ProductSession &session);

// "hosted" in hosted mode, otherwise "local".
QString modeName(const ProductPreferences &preferences);

}
