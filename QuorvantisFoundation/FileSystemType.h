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

inline constexpr FileSystemType kNfsFileSystem = 0x6969;
