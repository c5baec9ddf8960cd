// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryRefreshStatus.h"

#include <QuorvantisFoundation/RawValues.h>

namespace {
using State = LibraryRefreshStatus::State;

constexpr RawValueTable<State, 5> kStates { {
    { State::idle, "idle" },
    { State::running, "running" },
    { State::completed, "completed" },
    { State::failed, "failed" },
    { State::cancelled, "cancelled" },
} };
}

std::optional<QString> LibraryRefreshStatus::errorCode() const
{
    switch (state) {
    case State::failed:
        return QStringLiteral("refresh_failed");
    case State::cancelled:
        return QStringLiteral("refresh_cancelled");
    case State::idle:
    case State::running:
    case State::completed:
        return std::nullopt;
    }
    Q_UNREACHABLE();
}

QString toString(LibraryRefreshStatus::State state)
{
    return rawValueOf(kStates, state);
}

std::optional<LibraryRefreshStatus::State> libraryRefreshStateFromString(const QString &rawValue)
{
    return valueOfRaw(kStates, rawValue);
}

bool passesRefreshRule(const DriverEvent &event, quint64 libraryActionGeneration,
    const LibraryRefreshStatus &published)
{
    if (!event.scope.refresh || !event.reportsLibraryWork())
        return true;
    return event.scope.refresh->isCurrent(published.operationId, libraryActionGeneration)
        && (published.state == State::running || published.state == State::completed);
}
