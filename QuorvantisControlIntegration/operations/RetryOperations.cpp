// SPDX-License-Identifier: GPL-3.0-or-later
// "recordings.retryTranscription" and "recordings.cancelTranscriptionRetry".
#include "ControlOperations.h"

#include <QuorvantisControlIntegration/protocol/ControlFailure.h>
#include <QuorvantisControlIntegration/router/ControlOperationStatus.h>
#include <QuorvantisControlIntegration/router/ControlParameters.h>
#include <QuorvantisControlIntegration/router/ControlRecordingId.h>

#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>
#include <QuorvantisProduct/session/ProductSession.h>

namespace controlOperations {

namespace {

// Asks the session to transcribe a recording again, or cancels such a retry. A retry is named by
// recording id and a cancel by operation id, so a late cancel can be told apart from one meant for
// the current retry. What the session throws is recast as a ControlFailure, and both operations
// answer through acceptedRetry with the status read after the call.
const QString retryIdKey = QStringLiteral("id");
const QString intentKey = QStringLiteral("intent");
const QString operationIdKey = QStringLiteral("operationId");

// No intent recovers; only the text "retranscribe" replaces an existing transcript.
TranscriptionRetryIntent intentOf(const ControlValue::Object &parameters)
{
    // Presence is tested before the value, so an explicit null is not taken for a missing intent.
    // It goes on to the failure below, as does any text other than "retranscribe".
    if (!parameters.contains(intentKey))
        return TranscriptionRetryIntent::recover;
    const ControlValue intent = parameters.value(intentKey);
    if (intent == ControlValue("retranscribe"))
        return TranscriptionRetryIntent::retranscribe;
    throw ControlFailure(ControlCode::invalidParameters,
        QStringLiteral("Use intent retranscribe only to deliberately replace an existing transcript."));
}

// The session's refusal of a retry as a client reads it.
ControlFailure retryRefusal(const std::exception_ptr &error)
{
    using Kind = TranscriptionRetryError::Kind;
    // The stored exception is thrown again so that it can be matched by type; it must not be null,
    // and the caller meets this by taking it inside its handler.
    try {
        std::rethrow_exception(error);
    } catch (const TranscriptionRetryError &refusal) {
        if (refusal.kind() == Kind::busy)
            return ControlFailure(ControlCode::busy, QStringLiteral("Wait for capture, transcription retry, Library or account work to settle."));
        if (refusal.kind() == Kind::notSignedIn)
            return ControlFailure(ControlCode::notSignedIn, QStringLiteral("Sign in before retrying hosted transcription."));
        if (refusal.kind() == Kind::notFound)
            return ControlFailure(ControlCode::notFound, QStringLiteral("The recording is not in this Library."));
    } catch (...) {
    }
    // Answers the remaining kinds and exceptions of other types. The function is not told which
    // intent was asked for, so the text gives the condition for both.
    return ControlFailure(ControlCode::unavailable,
        QStringLiteral("Retry requires retained failed audio; retranscribe requires retained completed audio on this computer."));
}

ControlValue acceptedRetry(const ProductSession &session)
{
    return ControlValue::Object { { "accepted", true },
        { "transcriptionRetry", controlOperationStatus::retry(session.transcriptionRetry()) } };
}

}

ControlValue retryTranscription(ProductSession &session, const ControlValue::Object &parameters)
{
    controlParameters::keys(parameters, { retryIdKey, intentKey });
    // Read before the id is resolved, so a wrong intent is reported even when the recording is
    // unknown as well.
    const TranscriptionRetryIntent intent = intentOf(parameters);
    const QString id = controlRecordingId::inLibrary(session, controlParameters::string(parameters, retryIdKey));
    try {
        session.requestTranscriptionRetry(id, intent);
    } catch (...) {
        throw retryRefusal(std::current_exception());
    }
    return acceptedRetry(session);
}

ControlValue cancelTranscriptionRetry(ProductSession &session, const ControlValue::Object &parameters)
{
    controlParameters::keys(parameters, { operationIdKey });
    const std::optional<QUuid> operationId = parseUuid(controlParameters::string(parameters, operationIdKey));
    // Separates two mistakes: text that is not a UUID is an invalid parameter, while a well-formed
    // UUID that the session turns down is reported below as a stale operation.
    if (!operationId)
        throw ControlFailure(ControlCode::invalidParameters, QStringLiteral("Provide the active retry operation UUID."));
    try {
        session.cancelTranscriptionRetry(*operationId);
    } catch (...) {
        // Whatever the session throws gets this one answer, unlike the refusal of a retry, which
        // is sorted by kind.
        throw ControlFailure(ControlCode::staleOperation, QStringLiteral("This retry operation is no longer active."));
    }
    return acceptedRetry(session);
}

}
