// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlRouter.h"

#include <QuorvantisControlIntegration/protocol/ControlFailure.h>

#include <QuorvantisFoundation/UserFacingError.h>

namespace {

// The request's envelope; throws the failure that refuses it.
void checkEnvelope(const ControlRequest &request)
{
    if (request.version != 1)
        throw ControlFailure(ControlCode::unsupportedVersion, QStringLiteral("Use control protocol version 1."));
    const qsizetype idBytes = request.id.toUtf8().size();
    if (idBytes == 0 || idBytes > ControlRouter::maxRequestIdBytes)
        throw ControlFailure(ControlCode::invalidRequest, QStringLiteral("A request ID of 1–128 bytes is required."));
}

}

QCoro::Task<ControlResponse> ControlRouter::handleAwaitingCompletion(ControlRequest request)
{
    co_return handle(request);
}

ControlResponse ControlRouter::handle(const ControlRequest &request)
{
    try {
        checkEnvelope(request);
        return ControlResponse::success(request.id, execute(request));
    } catch (const ControlFailure &failure) {
        return ControlResponse::failure(request.id, failure);
    } catch (const UserFacingError &error) {
        return ControlResponse::failure(request.id, ControlFailure(ControlCode::operationFailed, error.description()));
    } catch (const std::exception &error) {
        return ControlResponse::failure(request.id, ControlFailure(ControlCode::operationFailed, QString::fromUtf8(error.what())));
    }
}

ControlValue ControlRouter::execute(const ControlRequest &)
{
    throw ControlFailure(ControlCode::unknownOperation, QStringLiteral("This operation is not supported by the candidate app."));
}
