// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FileDescriptor.h>

#include <QString>

// Opens an existing (or, with O_CREAT, a new) regular file at `path` with `flags`, never
// following a link there and never blocking on a FIFO or a device planted in its place; anything
// but a regular file is refused. The descriptor is close-on-exec and blocking. Throws FileError
// with the path and the reason.
FileDescriptor openRegularFile(const QString &path, int flags);
