// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryRefreshStatus.h"

#include <QuorvantisFoundation/RawValues.h>

namespace {
using LibraryRefreshStatusState = LibraryRefreshStatus::State;

// Converts refresh states to and from raw strings, derives the error code from the state, and
// decides which driver events pass while a refresh is published. The error code is computed on
// each call rather than stored, so it cannot disagree with the state.
constexpr RawValueTable<LibraryRefreshStatusState, 5> kLibraryRefreshStatusStates { {
    { LibraryRefreshStatusState::idle, "idle" },
    { LibraryRefreshStatusState::running, "running" },
    { LibraryRefreshStatusState::completed, "completed" },
    { LibraryRefreshStatusState::failed, "failed" },
    { LibraryRefreshStatusState::cancelled, "cancelled" },
} };
}

std::optional<QString> LibraryRefreshStatus::errorCode() const
{
    switch (state) {
    case LibraryRefreshStatusState::failed:
        return QStringLiteral("refresh_failed");
    case LibraryRefreshStatusState::cancelled:
        return QStringLiteral("refresh_cancelled");
    case LibraryRefreshStatusState::idle:
    case LibraryRefreshStatusState::running:
    case LibraryRefreshStatusState::completed:
        return std::nullopt;
    }
    // Each enumerator returns above, so a new one needs its own case: reaching this point is
    // undefined behaviour.
    Q_UNREACHABLE();
}

QString toString(LibraryRefreshStatus::State state)
{
    return rawValueOf(kLibraryRefreshStatusStates, state);
}

std::optional<LibraryRefreshStatus::State> libraryRefreshStateFromString(const QString &rawValue)
{
    return valueOfRaw(kLibraryRefreshStatusStates, rawValue);
}

bool passesRefreshRule(const DriverEvent &event, quint64 libraryActionGeneration,
    const LibraryRefreshStatus &published)
{
    if (!event.scope.refresh || !event.reportsLibraryWork())
        return true;
    // Unlike the mutation rule, this lets a failure event through when it belongs to the current
    // refresh. Once the status is failed or cancelled, even a matching Context is rejected.
    return event.scope.refresh->isCurrent(published.operationId, libraryActionGeneration)
        && (published.state == LibraryRefreshStatusState::running || published.state == LibraryRefreshStatusState::completed);
}
