// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The absolute form of `path` with "." and ".." segments removed and every symbolic link
// resolved, including links whose target does not exist yet; the part of the path that does not
// exist is appended as it stands. Resolved as the kernel does: ".." after a link steps out of the
// link's target. Nothing is created. `path` must be absolute. Throws FileError (ELOOP) past 40
// link hops.
QString canonicalPath(const QString &path);

// The current user's home folder from the password database (not $HOME, which the environment
// can change).
QString userHomeDirectory();
