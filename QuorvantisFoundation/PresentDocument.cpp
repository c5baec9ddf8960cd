// SPDX-License-Identifier: GPL-3.0-or-later
#include "PresentDocument.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/SecureFiles.h>

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

std::optional<QByteArray> readPresentDocument(const QString &path, qint64 maximumBytes,
    const std::function<void()> &refuseOversized)
{
    struct stat status{};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw FileError::fromErrno(QStringLiteral("inspect"), path, errno);
    }
    if (S_ISREG(status.st_mode) && status.st_size > maximumBytes)
        refuseOversized();
    return readCapped(path, maximumBytes);
}
