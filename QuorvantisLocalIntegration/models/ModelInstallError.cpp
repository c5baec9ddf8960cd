// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModelInstallError.h"

namespace {

using Case = ModelInstallError::Case;

QString describe(Case errorCase)
{
    switch (errorCase) {
    case Case::invalidResponse:
        return QStringLiteral("The model download was unavailable. Try again when connected.");
    case Case::tooLarge:
        return QStringLiteral("The downloaded model did not match its expected size. It was not installed.");
    case Case::checksum:
        return QStringLiteral("The model failed its integrity check. It was not installed; try downloading again.");
    case Case::network:
        return QStringLiteral("The model could not be downloaded. Check your connection and try again.");
    case Case::inUse:
        return QStringLiteral("Finish recording before repairing this model, then try again.");
    }
    return {};
}

QString codeOf(Case errorCase)
{
    switch (errorCase) {
    case Case::invalidResponse:
        return QStringLiteral("invalid_response");
    case Case::tooLarge:
        return QStringLiteral("too_large");
    case Case::checksum:
        return QStringLiteral("checksum");
    case Case::network:
        return QStringLiteral("network");
    case Case::inUse:
        return QStringLiteral("in_use");
    }
    return {};
}

} // namespace

ModelInstallError::ModelInstallError(Case errorCase)
    : UserFacingError(describe(errorCase), codeOf(errorCase))
    , m_case(errorCase)
{
}

QString ModelInstallError::generalFailureSentence()
{
    return QStringLiteral("The model could not be installed. Check your connection and available disk space, then retry.");
}
