// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSystemType.h"

#include "FileError.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <sys/vfs.h>

namespace {
// Reads the number that names the kind of file system holding a path, and sorts such numbers with
// two fixed lists, one local and one network. The lists share no value and do not cover every
// type: one found in neither, such as FUSE, gets false from both tests, so neither answer can be
// taken as the negation of the other.
constexpr FileSystemType kSmbFileSystem = 0x517B;
constexpr FileSystemType kCifsFileSystem = 0xFF534D42;
constexpr FileSystemType kSmb2FileSystem = 0xFE534D42;
constexpr FileSystemType kXfsFileSystem = 0x58465342;
constexpr FileSystemType kBtrfsFileSystem = 0x9123683E;
constexpr FileSystemType kTmpFileSystem = 0x01021994;
constexpr FileSystemType kOverlayFileSystem = 0x794C7630;
constexpr FileSystemType kF2fsFileSystem = 0xF2F52010;
}

FileSystemType fileSystemType(const QString &path)
{
    struct statfs status{};
    // A signal can interrupt the call before it finishes, so EINTR asks again; another errno is
    // thrown together with the path.
    while (::statfs(QFile::encodeName(path).constData(), &status) != 0) {
        if (errno != EINTR)
            throw FileError::fromErrno(QStringLiteral("inspect the file system of"), path, errno);
    }
    // f_type is a signed word; the magic numbers are 32 bits wide.
    return FileSystemType(quint32(status.f_type));
}

bool isLocalFileSystem(FileSystemType type)
{
    constexpr std::array local{kExtFileSystem, kXfsFileSystem,    kBtrfsFileSystem,
                               kTmpFileSystem, kOverlayFileSystem, kF2fsFileSystem};
    return std::find(local.begin(), local.end(), type) != local.end();
}

bool isNetworkFileSystem(FileSystemType type)
{
    constexpr std::array network{kNfsFileSystem, kSmbFileSystem, kCifsFileSystem, kSmb2FileSystem};
    return std::find(network.begin(), network.end(), type) != network.end();
}
