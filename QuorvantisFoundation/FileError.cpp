// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileError.h"

#include <cstring>

// Takes the reason from the given number, not the current errno, and decodes the system's text
// from the local encoding.
FileError FileError::fromErrno(const QString &action, const QString &path, int errorNumber)
{
    return FileError(QStringLiteral("Could not %1 %2: %3.")
                         .arg(action, path, QString::fromLocal8Bit(std::strerror(errorNumber))),
                     QStringLiteral("file_error"));
}
