// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <sys/types.h>

// The one form of installation the updater can replace: a single-file AppImage (the file that
// $APPIMAGE names) that is a regular file, not a link, owned by `user`, in a folder `user` may
// write to. Throws UpdaterError for any other, and for an empty `path`.
void checkReplaceableCopy(const QString &path, uid_t user);
