// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptionRetryStatus.h"

#include <QuorvantisFoundation/RawValues.h>

namespace {
using State = TranscriptionRetryStatus::State;

constexpr RawValueTable<TranscriptionRetryIntent, 2> kIntents { {
    { TranscriptionRetryIntent::recover, "recover" },
    { TranscriptionRetryIntent::retranscribe, "retranscribe" },
} };

constexpr RawValueTable<State, 6> kStates { {
    { State::idle, "idle" },
    { State::running, "running" },
    { State::cancelling, "cancelling" },
    { State::completed, "completed" },
    { State::failed, "failed" },
    { State::cancelled, "cancelled" },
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

bool TranscriptionRetryStatus::isBusy() const
{
    return state == State::running || state == State::cancelling;
}

QString toString(TranscriptionRetryStatus::State state)
{
    return rawValueOf(kStates, state);
}

std::optional<TranscriptionRetryStatus::State> transcriptionRetryStateFromString(const QString &rawValue)
{
    return valueOfRaw(kStates, rawValue);
}

bool passesRetryRule(const OperationScope &eventScope, quint64 libraryActionGeneration,
    const TranscriptionRetryStatus &published)
{
    if (!eventScope.retry)
        return true;
    return eventScope.retry->isCurrent(published.operationId, libraryActionGeneration)
        && published.state == State::running;
}
