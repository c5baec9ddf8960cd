// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DriverEvent.h"

#include <QLatin1String>
#include <QString>
#include <QUuid>

#include <optional>

// One rename or delete of a Library recording, as the product session publishes it while it runs
// and after it ends. `LibraryMutationStatus{}` is the idle value, before any mutation.
struct LibraryMutationStatus {
    enum class Kind { rename, deleteRecording };
    enum class State {
        idle, // no mutation has run
        running,
        completed, // the change, and the refresh that follows it when one was asked for, finished
        failed, // the change or its follow-up refresh failed, or the deadline expired
        cancelled, // cancelled or invalidated
    };
    // Whether the change is known to have reached storage.
    enum class WriteState {
        notStarted, // not handed to storage yet
        unknown, // it cannot be told
        completed, // the driver's change returned: it is stored
    };

    // The codes `errorCode` carries, with the state each goes with.
    static constexpr QLatin1String failedCode { "mutation_failed" }; // failed: the change threw
    static constexpr QLatin1String cancelledCode { "mutation_cancelled" }; // cancelled or invalidated
    static constexpr QLatin1String timeoutCode { "mutation_timeout" }; // failed: the deadline expired first
    static constexpr QLatin1String refreshFailedCode { "mutation_refresh_failed" }; // failed: stored, not refreshed

    std::optional<QUuid> operationId {}; // absent only in the idle value
    std::optional<Kind> kind {}; // absent only in the idle value
    std::optional<QString> recordingId {};
    State state = State::idle;
    WriteState writeState = WriteState::notStarted; // an ended operation keeps the one it reached
    std::optional<QString> errorCode {}; // why it did not complete; absent otherwise
    // No operation verifies that audio was purged; reported as false.
    static constexpr bool audioPurgeVerified = false;

    bool operator==(const LibraryMutationStatus &) const = default;
};

// The raw values are the case names, except "delete" for `deleteRecording` (named after the driver's
// call, as `delete` is taken) and "not_started" for `notStarted`. Only an exact raw value names a case.
QString toString(LibraryMutationStatus::Kind kind);
QString toString(LibraryMutationStatus::State state);
QString toString(LibraryMutationStatus::WriteState writeState);
std::optional<LibraryMutationStatus::Kind> libraryMutationKindFromString(const QString &rawValue);
std::optional<LibraryMutationStatus::State> libraryMutationStateFromString(const QString &rawValue);
std::optional<LibraryMutationStatus::WriteState> libraryMutationWriteStateFromString(const QString &rawValue);

// The mutation rule for a driver event. A failure event whose scope has a mutation Context is always
// dropped: the session reports a mutation's failure through its status. A Library or paste-history
// event with a mutation Context is kept only when that Context is the published mutation's, of the
// current library-action generation, and the mutation is running or completed. Snapshots, saved
// recordings and events without a mutation Context are not this rule's to judge and pass.
bool passesMutationRule(const DriverEvent &event, quint64 libraryActionGeneration,
    const LibraryMutationStatus &published);
