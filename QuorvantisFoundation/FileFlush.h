// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FileDescriptor.h>

#include <QString>

// Flushing to stable storage (fsync). Every flush of the file layer goes through these two
// functions, which also count them, so that a measurement can tell how often the disk is flushed.

// Flushes an open file; throws FileError naming `path`.
void flushFile(const FileDescriptor &file, const QString &path);

enum class FolderLink { Refuse, Follow };

// Opens `path` read-only as a folder (close-on-exec; a link there refused unless `link` says to
// follow it), flushes it and closes it; throws FileError.
void flushFolder(const QString &path, FolderLink link = FolderLink::Refuse);

struct FlushCounts {
    quint64 files = 0;
    quint64 folders = 0;
};

// The flushes this process has made so far.
FlushCounts flushCounts();
