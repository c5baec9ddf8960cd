// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

// Why the microphone recorder could not start.
class NativePCMRecorderError : public UserFacingError {
public:
    enum class Case {
        failedToStart,
        alreadyActive,
        noInputDevice,
        unsupportedInputFormat,
        failedToCreateConverter,
    };

    // `reason` is the audio system's own description, used by failedToStart only.
    explicit NativePCMRecorderError(Case errorCase, const QString &reason = {});

    Case errorCase() const { return m_case; }

private:
    Case m_case;
};
