// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisControlIntegration/protocol/ControlValue.h>

class ProductSession;
struct ProductPreferences;

// What several operations read of the product session in the same way.
namespace controlSessionState {

// {"accepted": true, "phase": the recorder's phase now}: the answer of an operation that only
// starts something, read right after the session took the request.
ControlValue accepted(const ProductSession &session);

// "hosted" in hosted mode, otherwise "local".
QString modeName(const ProductPreferences &preferences);

}
