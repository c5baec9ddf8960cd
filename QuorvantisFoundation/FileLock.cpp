// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileLock.h"

#include "FileError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

// Takes flock on a file the caller names or has already opened. A path first goes through a step
// that opens it, creating it when missing, and checks its type; both routes then meet in the loop
// that locks the descriptor. On success the descriptor moves into the returned FileLock, which
// keeps the file open.
FileLock FileLock::acquire(const QString &path, Mode mode)
{
    // When told to wait, lock() returns a lock or throws, so the optional is not empty here.
    return *lock(path, mode, true);
}

std::optional<FileLock> FileLock::tryAcquire(const QString &path, Mode mode)
{
    return lock(path, mode, false);
}

std::optional<FileLock> FileLock::tryAcquire(FileDescriptor descriptor, const QString &path, Mode mode)
{
    return lock(std::move(descriptor), path, mode, false);
}

std::optional<FileLock> FileLock::lock(const QString &path, Mode mode, bool wait)
{
    FileDescriptor descriptor(
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!descriptor.isValid())
        throw FileError::fromErrno(QStringLiteral("open the lock file"), path, errno);
    struct stat status{};
    // A FIFO, for one, would still open above, so the type is checked, on the open descriptor
    // rather than the path.
    if (::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode))
        throw FileError(QStringLiteral("Refusing to use %1: it is not a regular file.").arg(path),
                        QStringLiteral("not_a_regular_file"));
    return lock(std::move(descriptor), path, mode, wait);
}

std::optional<FileLock> FileLock::lock(FileDescriptor descriptor, const QString &path, Mode mode, bool wait)
{
    const int operation = (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
    for (;;) {
        if (::flock(descriptor.get(), operation) == 0)
            return FileLock(std::move(descriptor));
        if (errno == EINTR)
            continue;
        // The descriptor is a by-value parameter, so giving up here also closes it.
        if (errno == EWOULDBLOCK && !wait)
            return std::nullopt;
        throw FileError::fromErrno(QStringLiteral("lock"), path, errno);
    }
}
