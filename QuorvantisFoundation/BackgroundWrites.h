// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/SerialQueue.h>

#include <QString>

// The process's one queue for files written behind their callers (the diagnostic log), so that no
// caller, the main thread least of all, waits on a disk: a utility-priority thread, made on first
// use and never destroyed (a thread held by a disk that stopped answering must not hold the exit).
SerialQueue &backgroundWrites();

// Blocks until everything handed to backgroundWrites() before the call has run; at once when
// nothing ever was.
void waitForBackgroundWrites();

// The queue of the files written behind their callers in `folder` (a Library's), one per folder,
// made on first use and never destroyed, as backgroundWrites() is. Whoever hands a write over for
// the folder, it lands after those handed over before it: an object that writes there can go
// without waiting for its writes, and the next one's still land after them. A folder that stops
// answering holds its own queue, no other folder's.
SerialQueue &folderWrites(const QString &folder);

// Blocks until everything handed to folderWrites() before the call, for `path` or a folder within
// it, has run; at once when nothing ever was. That work waits on the folders' disks: the
// application never calls it on its main thread.
void waitForFolderWrites(const QString &path);
