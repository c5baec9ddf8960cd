// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModelInstallError.h"

namespace {

using ModelInstallErrorCase = ModelInstallError::Case;

QString modelInstallErrorDescribe(ModelInstallErrorCase errorCase)
{
    switch (errorCase) {
    case ModelInstallErrorCase::invalidResponse:
        return QStringLiteral("The model download was unavailable. Try again when connected.");
    case ModelInstallErrorCase::tooLarge:
        return QStringLiteral("The downloaded model did not match its expected size. It was not installed.");
    case ModelInstallErrorCase::checksum:
        return QStringLiteral("The model failed its integrity check. It was not installed; try downloading again.");
    case ModelInstallErrorCase::network:
        return QStringLiteral("The model could not be downloaded. Check your connection and try again.");
    case ModelInstallErrorCase::inUse:
        return QStringLiteral("Finish recording before repairing this model, then try again.");
    }
    return {};
}

QString modelInstallErrorCodeOf(ModelInstallErrorCase errorCase)
{
    switch (errorCase) {
    case ModelInstallErrorCase::invalidResponse:
        return QStringLiteral("invalid_response");
    case ModelInstallErrorCase::tooLarge:
        return QStringLiteral("too_large");
    case ModelInstallErrorCase::checksum:
        return QStringLiteral("checksum");
    case ModelInstallErrorCase::network:
        return QStringLiteral("network");
    case ModelInstallErrorCase::inUse:
        return QStringLiteral("in_use");
    }
    return {};
}

} // namespace

ModelInstallError::ModelInstallError(ModelInstallErrorCase errorCase)
    : UserFacingError(modelInstallErrorDescribe(errorCase), modelInstallErrorCodeOf(errorCase))
    , m_case(errorCase)
{
}

QString ModelInstallError::generalFailureSentence()
{
    return QStringLiteral("The model could not be installed. Check your connection and available disk space, then retry.");
}
