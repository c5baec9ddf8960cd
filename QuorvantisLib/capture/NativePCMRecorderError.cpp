// SPDX-License-Identifier: GPL-3.0-or-later
#include "NativePCMRecorderError.h"

namespace {

// Turns an error case into the two strings the base class takes, a message for people and a fixed
// code, with one switch for each. Neither switch has a default, so a compiler that warns about
// unhandled enumerators points out a case added to the enum alone.
QString describe(NativePCMRecorderError::Case errorCase, const QString &reason)
{
    using Case = NativePCMRecorderError::Case;
    switch (errorCase) {
    case Case::failedToStart:
        return QStringLiteral("Could not start microphone capture: ") + reason;
    case Case::alreadyActive:
        return QStringLiteral("Microphone capture is already starting, running, or stopping");
    case Case::noInputDevice:
        return QStringLiteral("No microphone input device is available");
    case Case::unsupportedInputFormat:
        return QStringLiteral("The selected microphone format is not supported");
    case Case::failedToCreateConverter:
        return QStringLiteral("Could not prepare microphone audio conversion");
    }
    return {};
}

// Takes no reason, so two failed starts with different reasons share the code failed_to_start.
QString codeOf(NativePCMRecorderError::Case errorCase)
{
    using Case = NativePCMRecorderError::Case;
    switch (errorCase) {
    case Case::failedToStart:
        return QStringLiteral("failed_to_start");
    case Case::alreadyActive:
        return QStringLiteral("already_active");
    case Case::noInputDevice:
        return QStringLiteral("no_input_device");
    case Case::unsupportedInputFormat:
        return QStringLiteral("unsupported_input_format");
    case Case::failedToCreateConverter:
        return QStringLiteral("failed_to_create_converter");
    }
    return {};
}

} // namespace

// Both strings are built from the parameter, because the base class is constructed before m_case
// is set.
NativePCMRecorderError::NativePCMRecorderError(Case errorCase, const QString &reason)
    : UserFacingError(describe(errorCase, reason), codeOf(errorCase))
    , m_case(errorCase)
{
}
