// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlOperationStatus.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/model/LibraryMutationStatus.h>
#include <QuorvantisProduct/model/LibraryRefreshStatus.h>
#include <QuorvantisProduct/model/TranscriptionRetryStatus.h>

namespace controlOperationStatus {

namespace {

// The value, or null when absent.
template<typename Value, typename Convert>
ControlValue optionalValue(const std::optional<Value> &value, Convert convert)
{
    // The converter runs only when there is a value, so the lambdas passed in need no check of
    // their own. Both branches are spelled as ControlValue to give the conditional one type.
    return value ? ControlValue(convert(*value)) : ControlValue();
}

// Only an absent text becomes null; one that is present but empty stays an empty string.
ControlValue optionalText(const std::optional<QString> &text)
{
    return optionalValue(text, [](const QString &value) { return value; });
}

ControlValue operationId(const std::optional<QUuid> &id)
{
    return optionalValue(id, [](const QUuid &value) { return uuidText(value); });
}

// Stage and kind are always written as text, while an absent HTTP status or service code is
// written as null, so the nested object has the same four keys each time.
ControlValue diagnostic(const LibraryRefreshDiagnostic &diagnostic)
{
    return ControlValue::Object {
        { "stage", toString(diagnostic.stage()) },
        { "kind", toString(diagnostic.kind()) },
        { "httpStatus", optionalValue(diagnostic.httpStatus(), [](int status) { return status; }) },
        { "serviceCode",
            optionalValue(diagnostic.serviceCode(), [](LibraryRefreshDiagnostic::ServiceCode code) { return toString(code); }) },
    };
}

}

ControlValue refresh(const LibraryRefreshStatus &status)
{
    ControlValue::Object object {
        { "operationId", operationId(status.operationId) },
        { "state", toString(status.state) },
        { "errorCode", optionalText(status.errorCode()) },
    };
    // The one key of this object that is left out instead of being written as null.
    if (status.diagnostic)
        object.insert("diagnostic", diagnostic(*status.diagnostic));
    return object;
}

// The kind, recording and error code may each be absent and are then null. "audioPurgeVerified" is
// read from the type, not from the status passed in, so it does not tell one mutation from
// another.
ControlValue mutation(const LibraryMutationStatus &status)
{
    return ControlValue::Object {
        { "operationId", operationId(status.operationId) },
        { "kind", optionalValue(status.kind, [](LibraryMutationStatus::Kind kind) { return toString(kind); }) },
        { "recordingId", optionalText(status.recordingId) },
        { "state", toString(status.state) },
        { "writeState", toString(status.writeState) },
        { "errorCode", optionalText(status.errorCode) },
        { "audioPurgeVerified", LibraryMutationStatus::audioPurgeVerified },
    };
}

ControlValue retry(const TranscriptionRetryStatus &status)
{
    // Starts as null and is assigned only once the conversion has succeeded, so the empty catch
    // below has nothing to undo. Without the catch, one attempt that cannot be encoded would cost
    // the client the operation's state and the rest of a status answer that includes it.
    ControlValue attempt;
    try {
        attempt = optionalValue(status.lastObservedAttempt, [](const auto &evidence) { return ControlValue::encoded(evidence); });
    } catch (const JsonError &) {
    }
    return ControlValue::Object {
        { "operationId", operationId(status.operationId) },
        { "recordingId", optionalText(status.recordingId) },
        { "state", toString(status.state) },
        { "errorCode", optionalText(status.errorCode) },
        { "lastObservedAttempt", attempt },
    };
}

}
