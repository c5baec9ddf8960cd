// SPDX-License-Identifier: GPL-3.0-or-later
#include "PresentDocument.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/SecureFiles.h>

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace {
// Whether anything is at `path`; a regular file over `maximumBytes` goes to `refuseOversized`.
bool presentDocumentIsThere(const QString &path, qint64 maximumBytes, const std::function<void()> &refuseOversized)
{
    struct stat status{};
    // lstat looks at a link itself rather than its target, so a dangling link counts as present
    // and goes on to the read.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        // Only a missing path means absent; a folder that may not be searched, for instance,
        // throws instead of passing for an empty start.
        if (errno == ENOENT)
            return false;
        throw FileError::fromErrno(QStringLiteral("inspect"), path, errno);
    }
    // A file of exactly `maximumBytes` passes.
    if (S_ISREG(status.st_mode) && status.st_size > maximumBytes)
        refuseOversized();
    return true;
}
}

std::optional<QByteArray> readPresentDocument(const QString &path, qint64 maximumBytes,
    const std::function<void()> &refuseOversized)
{
    if (!presentDocumentIsThere(path, maximumBytes, refuseOversized))
        return std::nullopt;
    // The limit is given again because the file can change after the inspection.
    return readCapped(path, maximumBytes);
}

std::optional<ReadOnlyMapping> mapPresentDocument(const QString &path, qint64 maximumBytes,
    const std::function<void()> &refuseOversized)
{
    if (!presentDocumentIsThere(path, maximumBytes, refuseOversized))
        return std::nullopt;
    return mapCapped(path, maximumBytes);
}
