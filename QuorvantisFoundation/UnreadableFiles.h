// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// For a document that could not be read: before it is replaced, its bytes are kept beside it, so
// that a damaged file is never lost to the next save.

// Whether nothing at all is at `path`; a file that cannot be examined counts as there.
bool isMissingPath(const QString &path);

// The name under which an unreadable file called `fileName` is kept: "<fileName>.unreadable-<UTC
// time now>".
QString unreadableCopyName(const QString &fileName);

// Keeps the file at `path` under the name `keptName` in its folder, by a hard link: its bytes stay
// whatever they are (also past any read limit), and a failed write afterwards still leaves the
// file in place. A kept regular file is made private (0600). Throws FileError.
void keepUnreadableFile(const QString &path, const QString &keptName);
