// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisControlIntegration/protocol/ControlValue.h>

struct LibraryMutationStatus;
struct LibraryRefreshStatus;
struct TranscriptionRetryStatus;

// The published status of the session's tracked operations as a client reads it: operation ids as
// upper-case UUID text, every key written, null where the status has no value.
namespace controlOperationStatus {

// "operationId", "state", "errorCode", and "diagnostic" only when the refresh holds one.
ControlValue refresh(const LibraryRefreshStatus &status);

// "operationId", "kind", "recordingId", "state", "writeState", "errorCode", "audioPurgeVerified".
ControlValue mutation(const LibraryMutationStatus &status);

// "operationId", "recordingId", "state", "errorCode", "lastObservedAttempt"; an attempt that cannot
// be written is null.
ControlValue retry(const TranscriptionRetryStatus &status);

}
