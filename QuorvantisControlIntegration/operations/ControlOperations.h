// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisControlIntegration/protocol/ControlValue.h>

class ProductSession;

// The operations a control client can name. Each runs on the main thread without suspending:
// it checks its parameters in the order listed, then its guards, then makes at most one session
// call, which returns at once, and builds its result from the session's state after that call.
// Every check comes before the call, so a refused operation leaves the session unchanged.
namespace controlOperations {

using Operation = ControlValue (*)(ProductSession &session, const ControlValue::Object &parameters);

// The operation named exactly `name` (letter case counts), or nullptr.
Operation find(const QString &name);

// "status"
ControlValue status(ProductSession &session, const ControlValue::Object &parameters);

// "recordings.list", "recordings.get", "pasteHistory.list"
ControlValue listRecordings(ProductSession &session, const ControlValue::Object &parameters);
ControlValue getRecording(ProductSession &session, const ControlValue::Object &parameters);
ControlValue listPasteHistory(ProductSession &session, const ControlValue::Object &parameters);

// "preferences.get", "providers.list"
ControlValue getPreferences(ProductSession &session, const ControlValue::Object &parameters);
ControlValue listProviders(ProductSession &session, const ControlValue::Object &parameters);

}
