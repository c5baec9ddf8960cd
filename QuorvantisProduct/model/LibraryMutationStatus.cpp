// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryMutationStatus.h"

#include <QuorvantisFoundation/RawValues.h>

#include <variant>

namespace {
using LibraryMutationStatusKind = LibraryMutationStatus::Kind;
using State = LibraryMutationStatus::State;
using WriteState = LibraryMutationStatus::WriteState;

// Converts mutation kinds, states and write states to and from their raw strings, and decides
// which driver events may pass while a mutation is published. Each table serves both directions of
// its conversion, so a changed spelling affects writing and reading together.
constexpr RawValueTable<LibraryMutationStatusKind, 2> kKinds { {
    { LibraryMutationStatusKind::rename, "rename" },
    { LibraryMutationStatusKind::deleteRecording, "delete" },
} };

constexpr RawValueTable<State, 5> kStates { {
    { State::idle, "idle" },
    { State::running, "running" },
    { State::completed, "completed" },
    { State::failed, "failed" },
    { State::cancelled, "cancelled" },
} };

constexpr RawValueTable<WriteState, 3> kWriteStates { {
    { WriteState::notStarted, "not_started" },
    { WriteState::unknown, "unknown" },
    { WriteState::completed, "completed" },
} };
}

QString toString(LibraryMutationStatusKind kind)
{
    return rawValueOf(kKinds, kind);
}

QString toString(State state)
{
    return rawValueOf(kStates, state);
}

QString toString(WriteState writeState)
{
    return rawValueOf(kWriteStates, writeState);
}

std::optional<LibraryMutationStatusKind> libraryMutationKindFromString(const QString &rawValue)
{
    return valueOfRaw(kKinds, rawValue);
}

std::optional<State> libraryMutationStateFromString(const QString &rawValue)
{
    return valueOfRaw(kStates, rawValue);
}

std::optional<WriteState> libraryMutationWriteStateFromString(const QString &rawValue)
{
    return valueOfRaw(kWriteStates, rawValue);
}

bool passesMutationRule(const DriverEvent &event, quint64 libraryActionGeneration,
    const LibraryMutationStatus &published)
{
    // This has to come first: the last test dereferences the mutation Context, and a failure event
    // without one must not be dropped here.
    if (!event.scope.mutation || !event.reportsLibraryWork())
        return true;
    if (std::holds_alternative<DriverEvent::Failure>(event.payload))
        return false;
    // With the library-action generation at 4, a Context from generation 3 is rejected even when
    // its operation id matches. The idle status has no id, so no Context matches it.
    return event.scope.mutation->isCurrent(published.operationId, libraryActionGeneration)
        && (published.state == State::running || published.state == State::completed);
}
