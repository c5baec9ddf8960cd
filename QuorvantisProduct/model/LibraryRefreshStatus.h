// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DriverEvent.h"
#include "LibraryRefreshDiagnostic.h"

#include <QString>
#include <QUuid>

#include <optional>

// One Library refresh, as the product session publishes it while it runs and after it ends.
// `LibraryRefreshStatus{}` is the idle value, before any refresh.
struct LibraryRefreshStatus {
    enum class State {
        idle, // no refresh has run
        running,
        completed, // the driver's refresh returned
        failed, // it threw or ran past its deadline; a diagnostic is always present
        cancelled, // its task was cancelled, it ended with a cancellation, or it was invalidated
    };

    std::optional<QUuid> operationId {}; // absent only in the idle value
    State state = State::idle;
    std::optional<LibraryRefreshDiagnostic> diagnostic {}; // why a failed refresh failed, when known

    // "refresh_failed" or "refresh_cancelled" for a refresh that did not complete; absent otherwise.
    std::optional<QString> errorCode() const;

    bool operator==(const LibraryRefreshStatus &) const = default;
};

// The raw values are the case names.
QString toString(LibraryRefreshStatus::State state);
std::optional<LibraryRefreshStatus::State> libraryRefreshStateFromString(const QString &rawValue);

// The refresh rule for a driver event. A Library, paste-history or failure event whose scope has a
// refresh Context is kept only when that Context is the published refresh's, of the current
// library-action generation, and the refresh is running or completed. Snapshots, saved recordings
// and events without a refresh Context are not this rule's to judge and pass.
bool passesRefreshRule(const DriverEvent &event, quint64 libraryActionGeneration,
    const LibraryRefreshStatus &published);
