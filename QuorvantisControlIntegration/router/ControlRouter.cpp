// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlRouter.h"

#include "ControlEnvelope.h"

#include <QuorvantisControlIntegration/operations/ControlOperations.h>
#include <QuorvantisControlIntegration/protocol/ControlFailure.h>

#include <QuorvantisFoundation/UserFacingError.h>

// Turns a control request into a response by running an operation against the product session,
// held by reference. handle() checks the envelope first, so a request refused there reaches no
// operation; execute() then looks the operation up by name and calls it with the session and the
// parameters. A std::exception thrown on the way becomes a failure response carrying the request's
// id.
ControlRouter::ControlRouter(ProductSession &session)
    : m_session(session)
{
}

ControlResponse ControlRouter::handle(const ControlRequest &request)
{
    try {
        controlEnvelope::check(request);
        return ControlResponse::success(request.id, execute(request));
    } catch (const std::exception &error) {
        return ControlResponse::failure(request.id, controlEnvelope::failureOf(error));
    }
}

QCoro::Task<ControlResponse> ControlRouter::handleAwaitingCompletion(ControlRequest request)
{
    co_return handle(request);
}

ControlValue ControlRouter::execute(const ControlRequest &request)
{
    const controlOperations::Operation operation = controlOperations::find(request.operation);
    if (!operation)
        throw ControlFailure(ControlCode::unknownOperation, QStringLiteral("This operation is not supported by the candidate app."));
    return operation(m_session, request.parameters);
}
