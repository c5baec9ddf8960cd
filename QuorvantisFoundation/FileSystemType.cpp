// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSystemType.h"

#include "FileError.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <sys/vfs.h>

namespace {
constexpr FileSystemType kSmbFileSystem = 0x517B;
constexpr FileSystemType kCifsFileSystem = 0xFF534D42;
constexpr FileSystemType kSmb2FileSystem = 0xFE534D42;
}

FileSystemType fileSystemType(const QString &path)
{
    struct statfs status{};
    while (::statfs(QFile::encodeName(path).constData(), &status) != 0) {
        if (errno != EINTR)
            throw FileError::fromErrno(QStringLiteral("inspect the file system of"), path, errno);
    }
    // f_type is a signed word; the magic numbers are 32 bits wide.
    return FileSystemType(quint32(status.f_type));
}

bool isNetworkFileSystem(FileSystemType type)
{
    constexpr std::array network{kNfsFileSystem, kSmbFileSystem, kCifsFileSystem, kSmb2FileSystem};
    return std::find(network.begin(), network.end(), type) != network.end();
}
