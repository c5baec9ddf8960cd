// SPDX-License-Identifier: GPL-3.0-or-later
// "recordings.refresh", "recordings.rename" and "recordings.delete": the session takes the request
// or refuses it at once, and the client follows the work through the status it answers with.
#include "ControlOperations.h"

#include <QuorvantisControlIntegration/protocol/ControlFailure.h>
#include <QuorvantisControlIntegration/router/ControlOperationStatus.h>
#include <QuorvantisControlIntegration/router/ControlParameters.h>
#include <QuorvantisControlIntegration/router/ControlRecordingId.h>

#include <QuorvantisProduct/model/LibraryMutationRequestError.h>
#include <QuorvantisProduct/model/LibraryRefreshRequestError.h>
#include <QuorvantisProduct/session/ProductSession.h>

namespace controlOperations {

namespace {

// Hands library requests to the session and turns whatever it throws into a ControlFailure that a
// client can read. Rename and delete first resolve the id through controlRecordingId::inLibrary
// and then share mutate, while refresh calls the session directly. Each kind of request has its
// own translator, because the session reports the two with different error types.
const QString idKey = QStringLiteral("id");
const QString titleKey = QStringLiteral("title");

// Used both when the title is not a string and when the session refuses it with
// Kind::invalidTitle, so a client sees one answer for either. Nothing here trims or measures the
// title; it reaches the session as sent.
ControlFailure invalidTitle()
{
    return ControlFailure(ControlCode::invalidParameters, QStringLiteral("Provide a recording title of 1–200 UTF-16 units after trimming."));
}

// The session's refusal of a refresh as a client reads it.
ControlFailure refreshRefusal(const std::exception_ptr &error)
{
    using Kind = LibraryRefreshRequestError::Kind;
    // Rethrowing is what lets a stored exception be matched by type. The pointer must not be null,
    // which holds because the caller takes it from inside a handler.
    try {
        std::rethrow_exception(error);
    } catch (const LibraryRefreshRequestError &refusal) {
        if (refusal.kind() == Kind::busy)
            return ControlFailure(ControlCode::busy, QStringLiteral("Wait for recording or the account operation to finish."));
        if (refusal.kind() == Kind::notSignedIn)
            return ControlFailure(ControlCode::notSignedIn, QStringLiteral("Sign in before refreshing the hosted Library."));
    } catch (...) {
    }
    // Reached by the remaining kinds and, through the empty catch-all, by exceptions of other
    // types, whose own text is therefore not passed to the client.
    return ControlFailure(ControlCode::unavailable, QStringLiteral("Library refresh is not available in this app context."));
}

// The session's refusal of a rename or delete as a client reads it.
ControlFailure mutationRefusal(const std::exception_ptr &error)
{
    using Kind = LibraryMutationRequestError::Kind;
    try {
        std::rethrow_exception(error);
    } catch (const LibraryMutationRequestError &refusal) {
        // There is no default label, so a compiler that warns about switches can point out a kind
        // added later. Until it gets a case, such a kind ends in the unavailable answer below.
        switch (refusal.kind()) {
        case Kind::busy:
            return ControlFailure(ControlCode::busy, QStringLiteral("Wait for recording, Library work or the account operation to finish."));
        case Kind::notSignedIn:
            return ControlFailure(ControlCode::notSignedIn, QStringLiteral("Sign in before changing the hosted Library."));
        case Kind::notFound:
            return ControlFailure(ControlCode::notFound, QStringLiteral("The recording is not in this account's Library."));
        case Kind::invalidTitle:
            return invalidTitle();
        case Kind::unavailable:
            break;
        }
    } catch (...) {
    }
    return ControlFailure(ControlCode::unavailable, QStringLiteral("Library changes are not available in this app context."));
}

// A rename passes a title and a delete passes nullopt; otherwise the two take the same path.
ControlValue mutate(ProductSession &session, LibraryMutationStatus::Kind kind, const QString &id,
    const std::optional<QString> &title)
{
    try {
        session.requestLibraryMutation(kind, id, title);
    } catch (...) {
        // The conversion has to happen inside this handler, since std::current_exception is null
        // once it has ended.
        throw mutationRefusal(std::current_exception());
    }
    return ControlValue::Object { { "accepted", true }, { "mutation", controlOperationStatus::mutation(session.libraryMutation()) } };
}

}

ControlValue refreshRecordings(ProductSession &session, const ControlValue::Object &parameters)
{
    controlParameters::keys(parameters, {});
    try {
        session.requestLibraryRefresh();
    } catch (...) {
        throw refreshRefusal(std::current_exception());
    }
    // The refresh status is read after the request has returned, so the reply does not show the
    // state from before it.
    return ControlValue::Object { { "accepted", true }, { "refresh", controlOperationStatus::refresh(session.libraryRefresh()) } };
}

ControlValue renameRecording(ProductSession &session, const ControlValue::Object &parameters)
{
    controlParameters::keys(parameters, { idKey, titleKey });
    // The id is resolved before the title is looked at, so when both are wrong the client hears
    // about the id.
    const QString id = controlRecordingId::inLibrary(session, controlParameters::string(parameters, idKey));
    const ControlValue title = parameters.value(titleKey);
    if (!title.string())
        throw invalidTitle();
    return mutate(session, LibraryMutationStatus::Kind::rename, id, *title.string());
}

ControlValue deleteRecording(ProductSession &session, const ControlValue::Object &parameters)
{
    controlParameters::keys(parameters, { idKey });
    const QString id = controlRecordingId::inLibrary(session, controlParameters::string(parameters, idKey));
    return mutate(session, LibraryMutationStatus::Kind::deleteRecording, id, std::nullopt);
}

}
