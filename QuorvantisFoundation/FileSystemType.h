// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

// The type of the file system that holds a path: statfs(2)'s f_type magic number.
using FileSystemType = quint64;

// Asks the system; throws FileError when `path` cannot be inspected.
FileSystemType fileSystemType(const QString &path);

// Where callers look the type up, so that a test can report another file system.
using FileSystemTypeLookup = std::function<FileSystemType(const QString &path)>;

// NFS and CIFS/SMB. Advisory locks on them are emulated or not shared with other clients, so
// a lock taken there guarantees nothing.
bool isNetworkFileSystem(FileSystemType type);

// A disk or memory file system of this computer whose change notifications are trustworthy: ext2/3/4,
// XFS, Btrfs, tmpfs, overlayfs and F2FS. Network (NFS, CIFS/SMB, 9p) and FUSE file systems are not.
bool isLocalFileSystem(FileSystemType type);

inline constexpr FileSystemType kNfsFileSystem = 0x6969;
inline constexpr FileSystemType kExtFileSystem = 0xEF53;
