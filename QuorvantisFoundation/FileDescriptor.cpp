// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileDescriptor.h"

#include "FileError.h"

#include <cerrno>
#include <unistd.h>
#include <utility>

// Moves, closes and writes through one owned descriptor, with -1 standing for none. Ownership
// passes by leaving -1 behind, so a moved-from object closes nothing. Both ways of closing clear
// the member before the system call, so a number the system has since given to another file is not
// closed a second time.
FileDescriptor::FileDescriptor(FileDescriptor &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

FileDescriptor &FileDescriptor::operator=(FileDescriptor &&other) noexcept
{
    if (this != &other) {
        // The descriptor held so far would leak if it were overwritten while still open.
        close();
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor()
{
    close();
}

void FileDescriptor::close()
{
    if (m_descriptor >= 0)
        ::close(std::exchange(m_descriptor, -1));
}

void FileDescriptor::closeReportingFailure(const QString &path)
{
    if (m_descriptor >= 0 && ::close(std::exchange(m_descriptor, -1)) != 0 && errno != EINTR)
        throw FileError::fromErrno(QStringLiteral("close"), path, errno);
}

void FileDescriptor::writeAll(QByteArrayView data, const QString &path) const
{
    const char *cursor = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(m_descriptor, cursor, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw FileError::fromErrno(QStringLiteral("write"), path, errno);
        }
        // A write that takes nothing would otherwise be retried for ever.
        if (written == 0)
            throw FileError(QStringLiteral("Could not write %1: nothing was written.").arg(path),
                            QStringLiteral("nothing_written"));
        // After a partial write, say 4 of 10 bytes, the next pass offers the remaining 6 from
        // where it stopped.
        cursor += written;
        left -= written;
    }
}
