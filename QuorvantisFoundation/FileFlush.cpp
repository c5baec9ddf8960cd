// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileFlush.h"

#include "FileError.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Calls fsync on files and folders and counts the calls for the whole process. The counters are
// relaxed atomics, enough for tallies that order no other data. A failed fsync is counted as well,
// because each count is raised before the call.
std::atomic<quint64> fileFlushes{0};
std::atomic<quint64> folderFlushes{0};
}

void flushFile(const FileDescriptor &file, const QString &path)
{
    fileFlushes.fetch_add(1, std::memory_order_relaxed);
    if (::fsync(file.get()) != 0)
        throw FileError::fromErrno(QStringLiteral("flush"), path, errno);
}

void flushFolder(const QString &path, FolderLink link)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (link == FolderLink::Refuse ? O_NOFOLLOW : 0);
    const FileDescriptor folder(::open(QFile::encodeName(path).constData(), flags));
    if (!folder.isValid())
        throw FileError::fromErrno(QStringLiteral("open the folder"), path, errno);
    // Counted only once the folder is open, so a failed open leaves the tally alone.
    folderFlushes.fetch_add(1, std::memory_order_relaxed);
    if (::fsync(folder.get()) != 0)
        throw FileError::fromErrno(QStringLiteral("flush the folder"), path, errno);
}

FlushCounts flushCounts()
{
    return {fileFlushes.load(std::memory_order_relaxed), folderFlushes.load(std::memory_order_relaxed)};
}
