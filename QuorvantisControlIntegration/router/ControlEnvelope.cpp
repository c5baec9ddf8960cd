// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlEnvelope.h"

#include "ControlRouter.h"

namespace controlEnvelope {

// Guards both ends of an operation: one function refuses a request with a wrong version or an id
// of unfit size, the other turns a thrown error into the failure to answer with. The version is
// tested first, so it decides the code when both are wrong.
void check(const ControlRequest &request)
{
    if (request.version != 1)
        throw ControlFailure(ControlCode::unsupportedVersion, QStringLiteral("Use control protocol version 1."));
    const qsizetype idBytes = request.id.toUtf8().size();
    if (idBytes == 0 || idBytes > ControlRouter::maxRequestIdBytes)
        throw ControlFailure(ControlCode::invalidRequest, QStringLiteral("A request ID of 1–128 bytes is required."));
}

ControlFailure failureOf(const std::exception &error)
{
    // ControlFailure is itself a UserFacingError, so it must be tested first, or its own code
    // would be replaced by "operation_failed".
    if (const auto *failure = dynamic_cast<const ControlFailure *>(&error))
        return *failure;
    if (const auto *userFacing = dynamic_cast<const UserFacingError *>(&error))
        return ControlFailure(ControlCode::operationFailed, userFacing->description());
    return ControlFailure(ControlCode::operationFailed, QString::fromUtf8(error.what()));
}

}
