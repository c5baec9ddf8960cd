// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OperationScope.h"
#include "TranscriptionRetryEvidence.h"

#include <QString>
#include <QUuid>

#include <optional>

// What a transcription retry is for: transcribe again a recording whose transcription failed or was
// interrupted, or replace the transcript of a completed one.
enum class TranscriptionRetryIntent { recover, retranscribe };

// The raw values are the case names; they are also the intent's JSON form, a bare string.
QString toString(TranscriptionRetryIntent intent);
std::optional<TranscriptionRetryIntent> transcriptionRetryIntentFromString(const QString &rawValue);

// One transcription retry, as the product session publishes it while it runs and after it ends.
// `TranscriptionRetryStatus{}` is the idle value, before any retry.
struct TranscriptionRetryStatus {
    enum class State { idle, running, cancelling, completed, failed, cancelled };

    std::optional<QUuid> operationId {}; // absent only in the idle value
    std::optional<QString> recordingId {};
    State state = State::idle;
    std::optional<QString> errorCode {}; // "retry_failed" or "retry_cancelled" when it did not complete
    std::optional<TranscriptionRetryEvidence> lastObservedAttempt {}; // the driver's, when it ended

    // Running, or cancelling and not ended yet.
    bool isBusy() const;

    bool operator==(const TranscriptionRetryStatus &) const = default;
};

// The raw values are the case names.
QString toString(TranscriptionRetryStatus::State state);
std::optional<TranscriptionRetryStatus::State> transcriptionRetryStateFromString(const QString &rawValue);

// The retry rule for a driver event. An event whose scope has a retry Context is kept only when that
// Context is the published retry's, of the current library-action generation, and the retry is still
// running: events of a retry being cancelled are dropped, whatever their kind. An event without a
// retry Context is not this rule's to judge and passes.
bool passesRetryRule(const OperationScope &eventScope, quint64 libraryActionGeneration,
    const TranscriptionRetryStatus &published);
