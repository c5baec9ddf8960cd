// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The absolute form of `path` with "." and ".." segments removed and every symbolic link
// resolved, including links whose target does not exist yet; the part of the path that does not
// exist is appended as it stands. Nothing is created. `path` must be absolute.
QString canonicalPath(const QString &path);

// The current user's home folder from the password database (not $HOME, which the environment
// can change).
QString userHomeDirectory();
