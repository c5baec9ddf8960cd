// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisControlIntegration/protocol/ControlValue.h>

class ProductSession;
struct ProductPreferences;

// The operations a control client can name. Each runs on the main thread without suspending:
// it checks its parameters in the order listed, then its guards, then makes at most one session
// call, which returns at once, and builds its result from the session's state after that call.
// Every check comes before the call, so a refused operation leaves the session unchanged, except
// a start the session itself refuses at once: that shows its sentence in the window as well.
namespace controlOperations {

using Operation = ControlValue (*)(ProductSession &session, const ControlValue::Object &parameters);

// The operation named exactly `name` (letter case counts), or nullptr.
Operation find(const QString &name);

// "status"
ControlValue status(ProductSession &session, const ControlValue::Object &parameters);

// "recording.start", "recording.stop", "recording.cancel", "recording.pause", "recording.resume",
// "window.compact"
ControlValue startRecording(ProductSession &session, const ControlValue::Object &parameters);
ControlValue stopRecording(ProductSession &session, const ControlValue::Object &parameters);
ControlValue cancelRecording(ProductSession &session, const ControlValue::Object &parameters);
ControlValue pauseRecording(ProductSession &session, const ControlValue::Object &parameters);
ControlValue resumeRecording(ProductSession &session, const ControlValue::Object &parameters);
ControlValue setCompactWindow(ProductSession &session, const ControlValue::Object &parameters);

// "recordings.list", "recordings.get", "pasteHistory.list"
ControlValue listRecordings(ProductSession &session, const ControlValue::Object &parameters);
ControlValue getRecording(ProductSession &session, const ControlValue::Object &parameters);
ControlValue listPasteHistory(ProductSession &session, const ControlValue::Object &parameters);

// "recordings.refresh", "recordings.rename", "recordings.delete"
ControlValue refreshRecordings(ProductSession &session, const ControlValue::Object &parameters);
ControlValue renameRecording(ProductSession &session, const ControlValue::Object &parameters);
ControlValue deleteRecording(ProductSession &session, const ControlValue::Object &parameters);

// "recordings.retryTranscription", "recordings.cancelTranscriptionRetry"
ControlValue retryTranscription(ProductSession &session, const ControlValue::Object &parameters);
ControlValue cancelTranscriptionRetry(ProductSession &session, const ControlValue::Object &parameters);

// "preferences.get", "providers.list"
ControlValue getPreferences(ProductSession &session, const ControlValue::Object &parameters);
ControlValue listProviders(ProductSession &session, const ControlValue::Object &parameters);

// "preferences.set": the document the parameters ask for, checked, which only the router's
// awaiting entry applies (its save is awaited); here, that document's refusal once checked.
ProductPreferences preferencesToSet(ProductSession &session, const ControlValue::Object &parameters);
ControlValue refuseUnawaitedPreferencesSet(ProductSession &session, const ControlValue::Object &parameters);

// "account.status", "account.signIn", "account.cancelSignIn", and "account.signOut", always
// refused here: only the router's awaiting entry signs out
ControlValue accountStatus(ProductSession &session, const ControlValue::Object &parameters);
ControlValue signIn(ProductSession &session, const ControlValue::Object &parameters);
ControlValue cancelSignIn(ProductSession &session, const ControlValue::Object &parameters);
ControlValue refuseSignOut(ProductSession &session, const ControlValue::Object &parameters);

}
