// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

// A failed file-system operation, with the path and the system's reason in its sentence.
class FileError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;

    // "Could not <action> <path>: <strerror(errorNumber)>."
    static FileError fromErrno(const QString &action, const QString &path, int errorNumber);
};
