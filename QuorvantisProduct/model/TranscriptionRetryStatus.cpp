// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptionRetryStatus.h"

#include <QuorvantisFoundation/RawValues.h>

namespace {
using TranscriptionRetryStatusState = TranscriptionRetryStatus::State;

// Gives retry intents and states their text form and decides which driver events still belong to
// the published retry. The conversions go through the two tables, while the event rule compares an
// event's scope with the published operation, the library generation and the state.
constexpr RawValueTable<TranscriptionRetryIntent, 2> kIntents { {
    { TranscriptionRetryIntent::recover, "recover" },
    { TranscriptionRetryIntent::retranscribe, "retranscribe" },
} };

constexpr RawValueTable<TranscriptionRetryStatusState, 6> kTranscriptionRetryStatusStates { {
    { TranscriptionRetryStatusState::idle, "idle" },
    { TranscriptionRetryStatusState::running, "running" },
    { TranscriptionRetryStatusState::cancelling, "cancelling" },
    { TranscriptionRetryStatusState::completed, "completed" },
    { TranscriptionRetryStatusState::failed, "failed" },
    { TranscriptionRetryStatusState::cancelled, "cancelled" },
} };
}

QString toString(TranscriptionRetryIntent intent)
{
    return rawValueOf(kIntents, intent);
}

std::optional<TranscriptionRetryIntent> transcriptionRetryIntentFromString(const QString &rawValue)
{
    return valueOfRaw(kIntents, rawValue);
}

// Completed, failed and cancelled are ends, and idle is no retry at all, so none of them counts.
bool TranscriptionRetryStatus::isBusy() const
{
    return state == TranscriptionRetryStatusState::running || state == TranscriptionRetryStatusState::cancelling;
}

QString toString(TranscriptionRetryStatus::State state)
{
    return rawValueOf(kTranscriptionRetryStatusStates, state);
}

std::optional<TranscriptionRetryStatus::State> transcriptionRetryStateFromString(const QString &rawValue)
{
    return valueOfRaw(kTranscriptionRetryStatusStates, rawValue);
}

bool passesRetryRule(const OperationScope &eventScope, quint64 libraryActionGeneration,
    const TranscriptionRetryStatus &published)
{
    // This comes first because the checks below dereference the retry Context.
    if (!eventScope.retry)
        return true;
    // Matching identity is not enough: once the state turns to cancelling, an event with the right
    // operation and generation is still dropped.
    return eventScope.retry->isCurrent(published.operationId, libraryActionGeneration)
        && published.state == TranscriptionRetryStatusState::running;
}
