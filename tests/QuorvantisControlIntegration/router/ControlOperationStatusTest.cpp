// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisControlIntegration/router/ControlOperationStatus.h>

#include <QuorvantisProduct/model/LibraryMutationStatus.h>
#include <QuorvantisProduct/model/LibraryRefreshStatus.h>
#include <QuorvantisProduct/model/TranscriptionRetryStatus.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks how the refresh, mutation and retry states of the session become the objects a client
// polls. Each test fills a status struct, passes it to the matching controlOperationStatus
// function and compares keys and values, with this one id standing for the operation throughout.
// Fields without a value are mostly written as null, so a client finds the same keys in each
// state; the refresh diagnostic is an exception and is left out.
const QUuid operation = QUuid::fromString(QStringLiteral("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"));
// The expected text is the same UUID in upper case and without braces.
const ControlValue operationText = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

}

TEST(ControlOperationStatusTest, RefreshStatus)
{
    using Diagnostic = LibraryRefreshDiagnostic;
    const ControlValue::Object idle = *controlOperationStatus::refresh(LibraryRefreshStatus {}).object();
    // Empty braces stand for null here. The comparison covers the whole object, so it also proves
    // that an idle refresh has no diagnostic key.
    EXPECT_EQ(idle, (ControlValue::Object { { "operationId", {} }, { "state", "idle" }, { "errorCode", {} } }));

    // A failure without a diagnostic still gets a general error code, so a failed state is never
    // without one here.
    const LibraryRefreshStatus failedWithout { .operationId = operation, .state = LibraryRefreshStatus::State::failed };
    const ControlValue::Object failed = *controlOperationStatus::refresh(failedWithout).object();
    EXPECT_EQ(failed.value("operationId"), operationText);
    EXPECT_EQ(failed.value("errorCode"), ControlValue("refresh_failed"));
    EXPECT_FALSE(failed.contains("diagnostic"));

    // Once there is a diagnostic, its four keys are all written, and the two that a timeout cannot
    // fill are null.
    const LibraryRefreshStatus timedOut { .operationId = operation,
        .state = LibraryRefreshStatus::State::failed,
        .diagnostic = Diagnostic(Diagnostic::Stage::unknown, Diagnostic::Kind::timeout) };
    EXPECT_EQ(controlOperationStatus::refresh(timedOut).object()->value("diagnostic"),
        ControlValue(ControlValue::Object {
            { "stage", "unknown" }, { "kind", "timeout" }, { "httpStatus", {} }, { "serviceCode", {} } }));

    const LibraryRefreshStatus rejected { .operationId = operation,
        .state = LibraryRefreshStatus::State::failed,
        .diagnostic = Diagnostic(Diagnostic::Stage::pasteHistoryFetch, Diagnostic::Kind::http, 401,
            Diagnostic::ServiceCode::tokenExpired) };
    // Stage and kind come out in lower case with underscores, the service code in upper case.
    EXPECT_EQ(controlOperationStatus::refresh(rejected).object()->value("diagnostic"),
        ControlValue(ControlValue::Object { { "stage", "paste_history_fetch" }, { "kind", "http" }, { "httpStatus", 401 },
            { "serviceCode", "TOKEN_EXPIRED" } }));

    // The status struct holds no error code here: the code is derived from the cancelled state.
    const LibraryRefreshStatus cancelled { .operationId = operation, .state = LibraryRefreshStatus::State::cancelled };
    EXPECT_EQ(controlOperationStatus::refresh(cancelled).object()->value("errorCode"), ControlValue("refresh_cancelled"));
}

TEST(ControlOperationStatusTest, MutationStatusWritesEveryKey)
{
    // Compares the whole object, so a key that is added, dropped or left out when empty makes this
    // fail.
    EXPECT_EQ(*controlOperationStatus::mutation(LibraryMutationStatus {}).object(),
        (ControlValue::Object { { "operationId", {} }, { "kind", {} }, { "recordingId", {} }, { "state", "idle" },
            { "writeState", "not_started" }, { "errorCode", {} }, { "audioPurgeVerified", false } }));

    const LibraryMutationStatus deleted { .operationId = operation,
        .kind = LibraryMutationStatus::Kind::deleteRecording,
        .recordingId = QString("r1"),
        .state = LibraryMutationStatus::State::failed,
        .writeState = LibraryMutationStatus::WriteState::unknown,
        .errorCode = QString("mutation_timeout") };
    // deleteRecording is written as "delete". A failed mutation can have an unknown write state,
    // which keeps apart the outcome of the operation and what is known of the write.
    EXPECT_EQ(*controlOperationStatus::mutation(deleted).object(),
        (ControlValue::Object { { "operationId", operationText }, { "kind", "delete" }, { "recordingId", "r1" },
            { "state", "failed" }, { "writeState", "unknown" }, { "errorCode", "mutation_timeout" },
            { "audioPurgeVerified", false } }));
}

TEST(ControlOperationStatusTest, RetryStatusWritesAnUnwritableAttemptAsNull)
{
    TranscriptionRetryStatus status;
    status.operationId = operation;
    status.state = TranscriptionRetryStatus::State::failed;
    status.errorCode = "retry_failed";
    TranscriptionRetryEvidence attempt;
    status.lastObservedAttempt = attempt;
    // A default attempt can be written, so the null further down comes from the changed duration
    // alone.
    EXPECT_TRUE(controlOperationStatus::retry(status).object()->value("lastObservedAttempt").object());

    // NaN has no JSON form, so this one number makes the whole attempt unwritable.
    status.lastObservedAttempt->durationMs = std::nan("");
    // The call must not throw: a client still has to learn the state and error code of the retry
    // when only its evidence cannot be written.
    const ControlValue::Object object = *controlOperationStatus::retry(status).object();
    EXPECT_EQ(object.value("operationId"), operationText);
    EXPECT_EQ(object.value("state"), ControlValue("failed"));
    EXPECT_EQ(object.value("errorCode"), ControlValue("retry_failed"));
    EXPECT_TRUE(object.contains("recordingId"));
    // The key stays in place, so the lost attempt reads as null and not as a missing field.
    EXPECT_TRUE(object.contains("lastObservedAttempt"));
    EXPECT_TRUE(object.value("lastObservedAttempt").isNull());
}
